-- The module in a host where a library loaded globally before it defines
-- every name the module exports: the module's calls among its own
-- functions stay inside it, so each group and each lookup still works.
-- With the argument "ns" (a private mount namespace) the flash calls that
-- write their fixed files are run too.
local t = require("testlib")
local fw = require("fwtest")

local foreign_path = assert(os.getenv("TALVIK_FOREIGN"))
local foreign = assert(package.loadlib(foreign_path, "luaopen_talvik_foreign"))()
assert(foreign.make_global())

local EXPORTS = {"luaopen_talvik", "luaopen_fwupdate", "luaopen_preserveConfig",
  "luaopen_network", "luaopen_misc", "getCodeByName", "getNameByCode",
  "getDualImageFlashSelector", "checkDualImageSupport", "getFlashTypeCode",
  "do_VerifyFirmwareImage", "getSelectorByConfname"}
local NETWORK = {"get_if_ipv4_addr", "get_if_hw_addr", "get_if_ipv6_info", "get_if_readlist",
  "get_if_mask", "get_if_mtu", "get_if_speed", "get_if_duplex", "get_if_autoneg",
  "get_if_gateway", "get_hostname", "get_if_ipv6_default_gateway", "get_if_link_detected",
  "get_if_ipv6_avail", "is_port_avail"}
local DUAL = "IsFeatureEnabled=1"

t.run({
  {"the foreign library wins global lookups of every exported name", function()
    for _, name in ipairs(EXPORTS) do
      t.truthy(foreign.wins(name), name)
    end
  end},
})

local talvik = require("talvik")

local cases = {
  {"every group is in the module table", function()
    local count = 0
    for _, value in pairs(talvik) do
      t.eq(type(value), "function")
      count = count + 1
    end
    t.eq(count, 32)
    for _, name in ipairs(NETWORK) do
      t.eq(type(talvik[name]), "function", name)
    end
    t.eq(type(talvik.IsFeatureEnabled), "function")
  end},
  {"checkDualImageSupport asks the feature library", function()
    for _, c in ipairs({{"IsFeatureEnabled=1", 1}, {"IsFeatureEnabled=0", 0}}) do
      fw.reset({c[1]})
      fw.one(t.pack(talvik.checkDualImageSupport()), c[2], c[1])
    end
  end},
  {"getDualImageConfigurations finds the name in the module's table", function()
    fw.reset({DUAL, "SetFwUploadSelector=0"})
    local _, r = fw.capture(talvik.getDualImageConfigurations, "Image2")
    fw.one(r, 0)
    t.eq(fw.only(fw.calls(), "SetFwUploadSelector"), {"SetFwUploadSelector 2"})
  end},
  {"verifyimage_bmc verifies a zero block", function()
    fw.reset({"VerifyFirmwareImage=5"})
    fw.one(t.pack(talvik.verifyimage_bmc()), 5)
    t.eq(fw.calls(), {"VerifyFirmwareImage zero=1 0 0"})
  end},
  {"setAllPreserveStatus maps names to the module's selectors", function()
    local root = os.getenv("WAVREN_ROOT")
    os.execute("mkdir -p '" .. root .. "/conf'")
    fw.reset({"IsFeatureEnabled=0"})
    t.eq(talvik.setAllPreserveStatus({UserAccounts = true, NetworkSettings = "true"}), 0)
    t.eq(t.read_file(root .. "/conf/preserve-status"), "0x0005\n")
  end},
}
if arg[1] == "ns" then
  cases[#cases + 1] = {"set_flashmode prepares the dual area", function()
    fw.reset({DUAL, "PrepareFlashArea=0"})
    fw.one(t.pack(talvik.set_flashmode()), 0)
    t.eq(fw.only(fw.calls(), "PrepareFlashArea"), {"PrepareFlashArea 16 1"})
  end}
  cases[#cases + 1] = {"startflash_bmc reads the dual image selector", function()
    fw.reset({"StartImageFlash=0", "GetFwUploadSelector=3", "progress=2 100%"})
    local _, r = fw.capture(talvik.startflash_bmc, "DUALIMAGEFwUpdate")
    fw.one(r, 0)
    local calls = fw.calls()
    t.eq({calls[1], calls[2]}, {"GetFwUploadSelector", "StartImageFlash 0 2 8 0 0"})
  end}
end
t.run(cases)

t.run({
  {"no call reached the foreign library", function()
    t.eq(foreign.hits(), {})
  end},
})
t.finish()
