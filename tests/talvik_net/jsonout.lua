-- A small JSON writer for the probes: tables with keys 1..n are arrays,
-- other tables objects (keys sorted), nil as null.
local M = {}

local escapes = {['"'] = '\\"', ['\\'] = '\\\\', ['\n'] = '\\n', ['\r'] = '\\r', ['\t'] = '\\t'}

local function encode_string(s)
  return '"' .. s:gsub('[%c"\\]', function(c)
    return escapes[c] or string.format("\\u%04x", c:byte())
  end) .. '"'
end

local function is_array(t)
  local n = 0
  for _ in pairs(t) do
    n = n + 1
  end
  for i = 1, n do
    if t[i] == nil then
      return false
    end
  end
  return true, n
end

function M.encode(v)
  local kind = type(v)
  if v == nil or v == M.null then
    return "null"
  elseif kind == "boolean" then
    return tostring(v)
  elseif kind == "number" then
    return string.format("%.17g", v)
  elseif kind == "string" then
    return encode_string(v)
  elseif kind == "table" then
    local array, n = is_array(v)
    local parts = {}
    if array then
      for i = 1, n do
        parts[i] = M.encode(v[i])
      end
      return "[" .. table.concat(parts, ",") .. "]"
    end
    local keys = {}
    for k in pairs(v) do
      keys[#keys + 1] = tostring(k)
    end
    table.sort(keys)
    for _, k in ipairs(keys) do
      local value = v[k]
      if value == nil then
        value = v[tonumber(k)]
      end
      parts[#parts + 1] = encode_string(k) .. ":" .. M.encode(value)
    end
    return "{" .. table.concat(parts, ",") .. "}"
  end
  error("cannot encode a " .. kind)
end

M.null = setmetatable({}, {__tostring = function() return "null" end})

return M
