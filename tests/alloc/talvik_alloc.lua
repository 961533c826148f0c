-- Every talvik group with the Nth allocation failing, for every N, in one
-- Lua state (the failalloc shim preloaded). A call either gives its usual
-- kind of result or raises a Lua error about memory; it never kills the
-- host, and it keeps no descriptor. Runs in a private mount namespace with
-- the simulated libraries' files under the test's own directory.
local t = require("testlib")
local util = require("luahost_util")
local talvik = require("talvik")

local root = os.getenv("TALVIK_TEST_TMP") .. "/alloc root"
os.execute("mkdir -p '" .. root .. "/conf' '" .. root .. "/extlog'")
t.write_file(root .. "/features", "CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT=1\n" ..
  "CONFIG_DEZ_FEATURE_PRESERVE_CONF_SUPPORT=1\n")
local image = root .. "/image.bin"
t.write_file(image, string.rep("\0", 70000) .. "$FID" .. string.rep("x", 100))
local in_memory = "PICMGFWU" .. string.rep("\1", 600)

local calls = {
  {"IsFeatureEnabled", function() return talvik.IsFeatureEnabled("CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT") end},
  {"Check_selects", function() return talvik.Check_selects() end},
  {"Check_is_updatemode", function() return talvik.Check_is_updatemode() end},
  {"checkDualImageSupport", function() return talvik.checkDualImageSupport() end},
  {"getDualImageConfigurations", function() return talvik.getDualImageConfigurations("Image2") end},
  {"is_bios_image_valid (file)", function() return talvik.is_bios_image_valid(image) end},
  {"is_bmc_image_valid (file)", function() return talvik.is_bmc_image_valid(image) end},
  {"is_hpm_image_valid (memory)", function() return talvik.is_hpm_image_valid(in_memory) end},
  {"is_pfr_update_capsule_valid", function() return talvik.is_pfr_update_capsule_valid(image) end},
  {"getAllPreserveStatus", function() return talvik.getAllPreserveStatus() end},
  {"setAllPreserveStatus", function() return talvik.setAllPreserveStatus({NetworkSettings = true}) end},
  {"getPreserveConfigPropertiesList", function() return talvik.getPreserveConfigPropertiesList() end},
  {"get_if_ipv4_addr", function() return talvik.get_if_ipv4_addr("lo") end},
  {"get_if_hw_addr", function() return talvik.get_if_hw_addr("lo") end},
  {"get_if_ipv6_info", function() return talvik.get_if_ipv6_info("lo") end},
  {"get_if_readlist", function() return talvik.get_if_readlist() end},
  {"get_if_mask", function() return talvik.get_if_mask("lo") end},
  {"get_if_mtu", function() return talvik.get_if_mtu("lo") end},
  {"get_if_speed", function() return talvik.get_if_speed("lo") end},
  {"get_if_duplex", function() return talvik.get_if_duplex("lo") end},
  {"get_if_autoneg", function() return talvik.get_if_autoneg("lo") end},
  {"get_if_gateway", function() return talvik.get_if_gateway("lo") end},
  {"get_hostname", function() return talvik.get_hostname() end},
  {"get_if_ipv6_default_gateway", function() return talvik.get_if_ipv6_default_gateway("lo") end},
  {"get_if_link_detected", function() return talvik.get_if_link_detected("lo") end},
  {"get_if_ipv6_avail", function() return talvik.get_if_ipv6_avail("lo") end},
  {"is_port_avail", function() return talvik.is_port_avail(22, "tcp") end},
}

local cases = {}
for _, c in ipairs(calls) do
  cases[#cases + 1] = {c[1] .. ": every failed allocation is a result or a Lua error", function()
    local faults = {}
    local n = 0
    local fired
    repeat
      n = n + 1
      collectgarbage()
      local before = util.fd_count()
      util.failalloc(n)
      local ok, err = pcall(c[2])
      fired = util.failalloc_stop()
      if util.fd_count() ~= before then
        faults[#faults + 1] = n .. ": descriptors " .. before .. " -> " .. util.fd_count()
      end
      if not ok and not (fired and tostring(err):find("memory", 1, true)) then
        faults[#faults + 1] = n .. ": error " .. tostring(err)
      end
    until not fired or n >= 20000
    print(string.format("%-32s %d allocations", c[1], n - 1))
    t.truthy(not fired, "the walk ends")
    t.eq(faults, {})
  end}
end
t.run(cases)
t.finish()
