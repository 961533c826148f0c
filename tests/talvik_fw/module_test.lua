-- The module table, its registration and IsFeatureEnabled.
local t = require("testlib")
local fw = require("fwtest")

local module_path = assert(os.getenv("TALVIK_MODULE"))

local groups = {
  fwupdate = {"Check_selects", "Check_is_updatemode", "cancel_FwUpdate", "checkDualImageSupport",
    "getDualImageConfigurations", "set_flashmode", "download_image", "startflash_bmc",
    "verifyimage_bmc", "is_bios_image_valid", "is_hpm_image_valid", "is_bmc_image_valid",
    "is_pfr_update_capsule_valid"},
  preserveConfig = {"getAllPreserveStatus", "setAllPreserveStatus",
    "getPreserveConfigPropertiesList"},
  network = {"get_if_ipv4_addr", "get_if_hw_addr", "get_if_ipv6_info", "get_if_readlist",
    "get_if_mask", "get_if_mtu", "get_if_speed", "get_if_duplex", "get_if_autoneg",
    "get_if_gateway", "get_hostname", "get_if_ipv6_default_gateway", "get_if_link_detected",
    "get_if_ipv6_avail", "is_port_avail"},
  misc = {"IsFeatureEnabled"},
}

local function keys(tbl)
  local out = {}
  for k in pairs(tbl) do
    out[#out + 1] = k
  end
  table.sort(out)
  return out
end

local function names(...)
  local out = {}
  for _, group in ipairs({...}) do
    for _, name in ipairs(groups[group]) do
      out[#out + 1] = name
    end
  end
  table.sort(out)
  return out
end

local function opener(name)
  return assert(package.loadlib(module_path, name))
end

local globals_before = keys(_G)
local talvik = require("talvik")

t.run({
  {"the module table holds exactly the 32 functions", function()
    t.eq(keys(talvik), names("fwupdate", "preserveConfig", "network", "misc"))
    for name, value in pairs(talvik) do
      t.eq(type(value), "function", name)
    end
  end},
  {"loading sets no global", function()
    t.eq(keys(_G), globals_before)
  end},
  {"opening again builds a new table with the same names", function()
    local again = opener("luaopen_talvik")()
    t.truthy(again ~= talvik)
    t.eq(keys(again), keys(talvik))
  end},
})

-- Each opener registers its own list into the table on top of the stack
-- (the argument here) and returns that table, creating nothing.
local opener_cases = {}
for _, group in ipairs({"fwupdate", "preserveConfig", "network", "misc"}) do
  opener_cases[#opener_cases + 1] = {"luaopen_" .. group .. " fills only the given table", function()
    local target = {keep = 1}
    local results = t.pack(opener("luaopen_" .. group)(target))
    t.eq(results.n, 1)
    t.truthy(results[1] == target, "returns the table it filled")
    t.eq(target.keep, 1)
    target.keep = nil
    t.eq(keys(target), names(group))
  end}
end
t.run(opener_cases)

-- IsFeatureEnabled: true only for exactly 1; the name goes through as text.
local feature_cases = {}
for _, c in ipairs({{1, true}, {0, false}, {-1, false}, {2, false}, {257, false}}) do
  feature_cases[#feature_cases + 1] = {"IsFeatureEnabled reported " .. c[1], function(value, want)
    fw.reset({"IsFeatureEnabled=" .. value})
    local out, r = fw.capture(talvik.IsFeatureEnabled, "CONFIG_DEZ_FEATURE_X")
    fw.one(r, want)
    t.eq(fw.calls(), {"IsFeatureEnabled CONFIG_DEZ_FEATURE_X"})
    t.eq(out, "")
    t.eq(fw.logs(), {})
  end, c[1], c[2]}
end
t.run(feature_cases)

t.run({
  {"IsFeatureEnabled takes a number as its text", function()
    fw.reset({"IsFeatureEnabled=1"})
    t.eq(talvik.IsFeatureEnabled(7), true)
    t.eq(fw.calls(), {"IsFeatureEnabled 7"})
  end},
  {"IsFeatureEnabled reads the feature library's settings", function()
    fw.reset()
    t.write_file("features", "CONFIG_ON=1\nCONFIG_TWO=2\n")
    t.eq(talvik.IsFeatureEnabled("CONFIG_ON"), true)
    t.eq(talvik.IsFeatureEnabled("CONFIG_TWO"), false)
    t.eq(talvik.IsFeatureEnabled("CONFIG_MISSING"), false)
  end},
  {"IsFeatureEnabled argument errors", function()
    fw.reset()
    t.raises_arg(1, "string expected", talvik.IsFeatureEnabled)
    t.raises_arg(1, "string expected", talvik.IsFeatureEnabled, {})
    t.raises_arg(1, "string expected", talvik.IsFeatureEnabled, nil, "x")
    t.eq(fw.calls(), {})
  end},
})
t.finish()
