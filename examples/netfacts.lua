-- Prints, as JSON, the facts a Redfish EthernetInterface resource shows for
-- every interface of the BMC, taken only from the talvik module.
--
--   TROVA_LEVEL=130 LUA_CPATH='P/lib/lua/5.1/?.so' lua5.1 examples/netfacts.lua [name ...]
--
-- Without names, every interface of the kernel's list is shown; a name the
-- kernel does not list is refused (exit status 1) with the names it has. A
-- fact the kernel does not give (no IPv4 address, a driver without ethtool
-- settings) is null; the module itself returns nothing for it, and traces
-- the kernel's refusal at debug level 135: TROVA_LEVEL=130 leaves those
-- lines out (TROVA_LOG=FILE sends them to a file instead of standard error).
local talvik = require("talvik")

local null = setmetatable({}, {__tostring = function() return "null" end})

local function encode(value, indent)
  indent = indent or ""
  local kind = type(value)
  if value == nil or value == null then
    return "null"
  elseif kind == "boolean" then
    return tostring(value)
  elseif kind == "number" then
    return string.format("%.17g", value)
  elseif kind == "string" then
    return '"' .. value:gsub('[%c"\\]', function(c)
      return string.format("\\u%04x", c:byte())
    end) .. '"'
  end
  local inner = indent .. "  "
  local parts = {}
  if value[1] ~= nil or next(value) == nil then
    for i = 1, #value do
      parts[i] = inner .. encode(value[i], inner)
    end
    if #parts == 0 then
      return "[]"
    end
    return "[\n" .. table.concat(parts, ",\n") .. "\n" .. indent .. "]"
  end
  local keys = {}
  for k in pairs(value) do
    keys[#keys + 1] = k
  end
  table.sort(keys)
  for _, k in ipairs(keys) do
    parts[#parts + 1] = inner .. encode(k) .. ": " .. encode(value[k], inner)
  end
  return "{\n" .. table.concat(parts, ",\n") .. "\n" .. indent .. "}"
end

local function or_null(value)
  if value == nil then
    return null
  end
  return value
end

-- true/false for a 1/0 answer; null for no answer or another value.
local function flag(value)
  if value == 1 then
    return true
  elseif value == 0 then
    return false
  end
  return null
end

local function facts(name)
  local ipv6 = {}
  local addresses = talvik.get_if_ipv6_info(name)
  for _, a in ipairs(addresses or {}) do
    ipv6[#ipv6 + 1] = {Address = a.Address, PrefixLength = a.PrefixLength, Scope = a.Scope}
  end
  local speed = talvik.get_if_speed(name)
  if speed == -1 then
    speed = nil  -- the kernel does not know it
  end
  local gateway = talvik.get_if_gateway(name)
  if gateway == "" then
    gateway = nil
  end
  local link = talvik.get_if_link_detected(name)
  return {
    Id = name,
    MACAddress = or_null(talvik.get_if_hw_addr(name)),
    IPv4Addresses = {{
      Address = or_null(talvik.get_if_ipv4_addr(name)),
      SubnetMask = or_null(talvik.get_if_mask(name)),
      Gateway = or_null(gateway),
    }},
    IPv6Addresses = ipv6,
    IPv6DefaultGateway = or_null(talvik.get_if_ipv6_default_gateway(name)),
    MTUSize = or_null(talvik.get_if_mtu(name)),
    SpeedMbps = or_null(speed),
    FullDuplex = flag(talvik.get_if_duplex(name)),  -- -1: unknown mode
    AutoNeg = flag(talvik.get_if_autoneg(name)),
    LinkStatus = link == nil and null or (link ~= 0 and "LinkUp" or "NoLink"),
  }
end

-- The kernel's interfaces, in its order; nil when it cannot be read.
local function kernel_names()
  local list = talvik.get_if_readlist()
  if list == nil then
    return nil
  end
  -- The list's keys start at 0.
  local names = {}
  local i = 0
  while list[i] ~= nil do
    if list[i] ~= "" then
      names[#names + 1] = list[i]
    end
    i = i + 1
  end
  return names
end

local known = kernel_names()
local names = {}
for i = 1, #arg do
  names[i] = arg[i]
end
if #names == 0 then
  names = known or {}
elseif known ~= nil then
  -- The ioctls answer nothing for a name the kernel lacks: say so instead
  -- of printing an interface full of nulls.
  local listed = {}
  for _, name in ipairs(known) do
    listed[name] = true
  end
  for _, name in ipairs(names) do
    if not listed[name] then
      io.stderr:write(string.format(
        "netfacts: no interface named %q; the kernel has: %s (no name: all of them)\n", name,
        table.concat(known, ", ")))
      os.exit(1)
    end
  end
end

local interfaces = {}
for _, name in ipairs(names) do
  interfaces[#interfaces + 1] = facts(name)
end
print(encode({HostName = or_null(talvik.get_hostname()), EthernetInterfaces = interfaces}))
