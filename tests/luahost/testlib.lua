-- A tiny runner of case tables for the Lua tests of the module.
--
--   local t = require("testlib")
--   t.run({
--     {"name", function(a, b) t.eq(a + b, 3) end, 1, 2},   -- extra fields are the arguments
--     ...
--   })
--   t.finish()          -- prints "N passed, N failed", exits 1 on any failure
--
-- Helpers raise on mismatch, so a case stops at its first failed check.
local M = {}

local passed, failed = 0, 0
local unpack = unpack or table.unpack

local function show(value)
  if type(value) == "string" then
    return string.format("%q", value)
  elseif type(value) == "table" then
    local keys = {}
    for k in pairs(value) do
      keys[#keys + 1] = k
    end
    table.sort(keys, function(a, b)
      return tostring(a) < tostring(b)
    end)
    local parts = {}
    for _, k in ipairs(keys) do
      parts[#parts + 1] = "[" .. show(k) .. "]=" .. show(value[k])
    end
    return "{" .. table.concat(parts, ", ") .. "}"
  end
  return tostring(value)
end
M.show = show

local function deep_equal(a, b)
  if type(a) ~= "table" or type(b) ~= "table" then
    return a == b
  end
  for k, v in pairs(a) do
    if not deep_equal(v, b[k]) then
      return false
    end
  end
  for k in pairs(b) do
    if a[k] == nil then
      return false
    end
  end
  return true
end

local function where(message)
  return message and (message .. ": ") or ""
end

-- Equal values; tables compare by contents. Types must match (1 ~= true).
function M.eq(got, want, message)
  if type(got) ~= type(want) or not deep_equal(got, want) then
    error(string.format("%sgot %s (%s), want %s (%s)", where(message), show(got), type(got),
      show(want), type(want)), 2)
  end
end

function M.truthy(value, message)
  if not value then
    error(where(message) .. "expected a true value, got " .. show(value), 2)
  end
end

-- The text contains the plain substring.
function M.contains(text, part, message)
  if type(text) ~= "string" or not text:find(part, 1, true) then
    error(string.format("%s%s does not contain %s", where(message), show(text), show(part)), 2)
  end
end

-- fn(...) raises the host's standard argument error for argument n. Only
-- "bad argument #n" and the type phrase are checked: the function's name in
-- the message depends on the host and the call site.
function M.raises_arg(n, phrase, fn, ...)
  local ok, err = pcall(fn, ...)
  if ok then
    error("expected an argument error, the call succeeded", 2)
  end
  err = tostring(err)
  if not err:find("bad argument #" .. n, 1, true) or not err:find(phrase, 1, true) then
    error(string.format("error %s is not 'bad argument #%d' with %s", show(err), n, show(phrase)), 2)
  end
end

-- The values with their count: t.pack(f()).n is the number of results.
function M.pack(...)
  return {n = select("#", ...), ...}
end

function M.read_file(path)
  local file = io.open(path, "rb")
  if not file then
    return nil
  end
  local data = file:read("*a")
  file:close()
  return data
end

function M.write_file(path, data)
  local file = assert(io.open(path, "wb"))
  file:write(data)
  file:close()
end

function M.exists(path)
  local file = io.open(path, "rb")
  if file then
    file:close()
    return true
  end
  return false
end

-- Lines of a file, without their line ends; {} when it does not exist.
function M.lines(path)
  local out = {}
  local data = M.read_file(path)
  if data then
    for line in data:gmatch("([^\n]*)\n") do
      out[#out + 1] = line
    end
  end
  return out
end

-- Runs a table of cases {name, fn, args...}. May be called several times.
function M.run(cases)
  for _, case in ipairs(cases) do
    local name, fn = case[1], case[2]
    local ok, err = pcall(fn, unpack(case, 3, table.maxn(case)))
    if ok then
      passed = passed + 1
    else
      failed = failed + 1
      print("FAIL: " .. tostring(name) .. "\n  " .. tostring(err))
    end
  end
end

function M.finish()
  print(string.format("%d passed, %d failed", passed, failed))
  io.stdout:flush()
  os.exit(failed == 0 and 0 or 1)
end

return M
