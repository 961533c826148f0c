-- Prints as JSON what the module's network functions return, for the
-- interfaces and ports named on the command line:
--   if=NAME ... port=NUMBER:PROTOCOL ... [hostname]
-- Each answer is {"n": result count, "v": [results...]}, or {"error": text}.
local talvik = require("talvik")
local json = require("jsonout")

local function call(name, ...)
  local packed = {pcall(talvik[name], ...)}
  if not packed[1] then
    return {error = tostring(packed[2])}
  end
  local n = select("#", unpack(packed)) - 1
  local values = {}
  for i = 1, n do
    local v = packed[i + 1]
    values[i] = v == nil and json.null or v
  end
  return {n = n, v = values}
end

local per_interface = {
  "get_if_hw_addr", "get_if_ipv4_addr", "get_if_mask", "get_if_mtu", "get_if_speed",
  "get_if_duplex", "get_if_autoneg", "get_if_link_detected", "get_if_gateway",
  "get_if_ipv6_default_gateway", "get_if_ipv6_info", "get_if_ipv6_avail",
}

local out = {interfaces = {}, ports = {}}
for _, a in ipairs(arg) do
  local name = a:match("^if=(.*)$")
  local port, protocol = a:match("^port=(%d+):(.*)$")
  if name then
    local facts = {}
    for _, f in ipairs(per_interface) do
      facts[f] = call(f, name)
    end
    out.interfaces[name] = facts
  elseif port then
    out.ports[#out.ports + 1] = {port = tonumber(port), protocol = protocol,
                                 answer = call("is_port_avail", tonumber(port), protocol)}
  elseif a == "hostname" then
    out.hostname = call("get_hostname")
  end
end

-- The interface list keeps its keys: they start at 0.
local ok, list = pcall(talvik.get_if_readlist)
if ok and type(list) == "table" then
  local pairs_out = {}
  for k, v in pairs(list) do
    pairs_out[#pairs_out + 1] = {k, v}
  end
  table.sort(pairs_out, function(a, b) return a[1] < b[1] end)
  out.readlist = {pairs = pairs_out, length = #list}
else
  out.readlist = {error = tostring(list)}
end

print(json.encode(out))
