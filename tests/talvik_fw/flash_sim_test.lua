-- The flash bindings against the simulated flash engine (its default state
-- directory under /var, private to this namespace); the double only records
-- and answers sleep().
local t = require("testlib")
local fw = require("fwtest")
local talvik = require("talvik")

local STATE_DIR = "/var/lib/orvix-sim/grindel"
local FLAG = "/var/flasher.redfishflashing"
local PROGRESS = "/tmp/flasher.redfishprogress"

-- A fresh engine with the given configuration lines.
local function engine(config)
  os.execute("rm -rf " .. STATE_DIR .. " && mkdir -p " .. STATE_DIR)
  t.write_file(STATE_DIR .. "/config", table.concat(config or {}, "\n") .. "\n")
  os.remove(FLAG)
  fw.reset()
end

t.run({
  {"a whole update: prepare, flash, verify", function()
    engine()
    t.eq(talvik.Check_is_updatemode(), false)
    t.eq(talvik.set_flashmode(), 0)
    t.eq(t.read_file(PROGRESS), "0")
    t.eq(talvik.Check_is_updatemode(), true)
    local out, r = fw.capture(talvik.startflash_bmc, "FULLFwUpdate")
    fw.one(r, 0)
    t.eq(out, "Flashing Image Progress... 25\nFlashing Image Progress... 50\n" ..
      "Flashing Image Progress... 75\nFlashing Image Progress... 100\n" ..
      "Verifing Image Flash Progress... 25\nVerifing Image Flash Progress... 50\n" ..
      "Verifing Image Flash Progress... 75\nVerifing Image Flash Progress... 100\n")
    t.eq(t.read_file(PROGRESS), "100")
    t.eq(t.exists(FLAG), false)
    t.eq(talvik.Check_is_updatemode(), false)
    t.eq(#fw.only(fw.calls(), "sleep 2"), 8)
    t.eq(fw.only(fw.logs(), "<135>[fwupdate:314]"), {
      "<135>[fwupdate:314]GetFlashProgress progress=25% done, State=1",
      "<135>[fwupdate:314]GetFlashProgress progress=50% done, State=1",
      "<135>[fwupdate:314]GetFlashProgress progress=75% done, State=1",
      "<135>[fwupdate:314]GetFlashProgress progress=100% done, State=2"})
    t.truthy(t.exists(STATE_DIR .. "/state"), "state kept in the state directory")
  end},
  {"a flash that fails halfway keeps the flag", function()
    engine({"flash_outcome=fail", "fail_at=50"})
    t.eq(talvik.set_flashmode(), 0)
    local out, r = fw.capture(talvik.startflash_bmc, "FULLFwUpdate")
    fw.one(r, 4)
    t.eq(out, "Flashing Image Progress... 25\nFlashing Image Progress... 50\n")
    t.eq(t.exists(FLAG), true)
    t.eq(t.read_file(PROGRESS), "50")
  end},
  {"a failing verification keeps the flag", function()
    engine({"verify_outcome=fail", "fail_at=100", "flash_step=100", "verify_step=60"})
    t.eq(talvik.set_flashmode(), 0)
    local out, r = fw.capture(talvik.startflash_bmc, "SECTIONFwUpdate")
    fw.one(r, 4)
    t.eq(out, "Flashing Image Progress... 100\nVerifing Image Flash Progress... 60\n" ..
      "Verifing Image Flash Progress... 100\n")
    t.eq(t.exists(FLAG), true)
  end},
  {"the engine's refusals come back unchanged", function()
    engine()
    local _, r = fw.capture(talvik.startflash_bmc, "FULLFwUpdate")
    fw.one(r, 5, "not prepared")
    t.eq(t.exists(FLAG), false)
    t.eq(talvik.set_flashmode(), 0)
    _, r = fw.capture(talvik.startflash_bmc, "nonsense")
    fw.one(r, 3, "unknown flash type")
    engine({"prepare_result=12", "verify_image_result=9"})
    t.eq(talvik.set_flashmode(), 12)
    t.eq(talvik.verifyimage_bmc(), 9)
  end},
  {"dual image: the chosen selector decides the flash type", function()
    engine({"flash_step=100", "verify_step=100"})
    t.write_file("features", "CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT=1\n")
    local out, r = fw.capture(talvik.getDualImageConfigurations, "ImageBoth")
    fw.one(r, 0)
    t.eq(out, "Setting Firmware upload selector to ImageBoth\n")
    t.eq(talvik.set_flashmode(), 0)
    t.eq(fw.only(fw.calls(), "PrepareFlashArea"), {"PrepareFlashArea 16 1"})
    _, r = fw.capture(talvik.startflash_bmc, "DUALIMAGEFwUpdate")
    fw.one(r, 0)
    t.eq(fw.only(fw.calls(), "StartImageFlash"), {"StartImageFlash 0 2 8 0 0"})
    _, r = fw.capture(talvik.getDualImageConfigurations, "nope")
    fw.one(r, -1, "unknown selector refused by the engine")
    t.eq(fw.only(fw.calls(), "SetFwUploadSelector"), {"SetFwUploadSelector 3", "SetFwUploadSelector -1"})
    os.remove("features")
  end},
})
t.finish()
