-- Flash control bindings against the recording double, in a private mount
-- namespace (the fixed paths under /var, /tmp and /mnt are the test's own).
local t = require("testlib")
local fw = require("fwtest")
local util = require("luahost_util")
local talvik = require("talvik")

local FLAG = "/var/flasher.redfishflashing"
local PROGRESS = "/tmp/flasher.redfishprogress"
local DUAL = "IsFeatureEnabled=1"

local function remove_tree(path)
  os.execute("rm -rf '" .. path .. "'")
end

-- Names of the files in /tmp that start with the progress file's name.
local function progress_files()
  local out = {}
  local list = io.popen("ls -a /tmp")
  for name in list:lines() do
    if name:find("flasher.redfishprogress", 1, true) then
      out[#out + 1] = name
    end
  end
  list:close()
  table.sort(out)
  return out
end

local selects = {
  {{}, 0},
  {{"flasher.redfishstart", "bios_update_selection"}, 34},
  {{"flasher.redfishstart", "cpld_update_selection"}, 35},
  {{"flasher.redfishstart", "vurt_bios_update_selection"}, 33},
  {{"flasher.vurt", "bios_update_selection"}, 17},
  {{"vurt_bios_update_selection", "flasher.vurt"}, 18},
  {{"vurt_cpld_update_selection", "cpld_update_selection"}, 19},
  {{"bios_update_selection", "flasher.initstart"}, 2},
  {{"cpld_update_selection"}, 3},
  {{"flasher.initstart"}, 1},
  {{"flasher.redfishflashing"}, 0},
}
local select_cases = {}
for _, c in ipairs(selects) do
  select_cases[#select_cases + 1] = {"Check_selects with " .. table.concat(c[1], "+"), function(present, want)
    for _, name in ipairs(present) do
      t.write_file("/var/" .. name, "")
    end
    -- Only existence counts: a directory or an unreadable file will do.
    local ok, r = pcall(function()
      fw.reset()
      local out, results = fw.capture(talvik.Check_selects, "ignored")
      fw.one(results, want)
      t.eq(out, "")
      t.eq(fw.calls(), {})
    end)
    for _, name in ipairs(present) do
      os.remove("/var/" .. name)
    end
    assert(ok, r)
  end, c[1], c[2]}
end
t.run(select_cases)

t.run({
  {"Check_selects counts a directory as present", function()
    os.execute("mkdir /var/flasher.initstart")
    local got = talvik.Check_selects()
    remove_tree("/var/flasher.initstart")
    t.eq(got, 1)
  end},
  {"Check_is_updatemode is the flash mode as a boolean", function()
    for _, c in ipairs({{0, false}, {1, true}, {5, true}, {-1, true}}) do
      fw.reset({"IsCardInFlashMode=" .. c[1]})
      fw.one(t.pack(talvik.Check_is_updatemode()), c[2], tostring(c[1]))
    end
  end},
  {"cancel_FwUpdate logs and returns 0, touching nothing", function()
    fw.reset()
    local out, r = fw.capture(talvik.cancel_FwUpdate, 1, 2)
    fw.one(r, 0)
    t.eq(out, "")
    t.eq(fw.calls(), {})
    t.eq(fw.logs(), {"<130>[fwupdate:162]not implement yet"})
  end},
  {"checkDualImageSupport is an integer", function()
    for _, c in ipairs({{1, 1}, {0, 0}, {2, 0}, {-1, 0}}) do
      fw.reset({"IsFeatureEnabled=" .. c[1]})
      fw.one(t.pack(talvik.checkDualImageSupport()), c[2])
      t.eq(fw.calls(), {"IsFeatureEnabled CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT"})
    end
  end},
})

-- getDualImageConfigurations: {script, argument, result, stdout, calls, logs}
local dual_cases = {
  {"unsupported: argument not read", {"IsFeatureEnabled=0"}, nil, 0, "",
    {"IsFeatureEnabled CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT"}, {}},
  {"Image2 sets 2", {DUAL, "SetFwUploadSelector=0"}, "Image2", 0,
    "Setting Firmware upload selector to Image2\n",
    {"IsFeatureEnabled CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT", "SetFwUploadSelector 2"},
    {"<135>[fwupdate:205]get UploadSelector Image2 => 2"}},
  {"lower case sets -1", {DUAL, "SetFwUploadSelector=-1"}, "image2", -1,
    "Setting Firmware upload selector to image2\n",
    {"IsFeatureEnabled CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT", "SetFwUploadSelector -1"},
    {"<135>[fwupdate:205]get UploadSelector image2 => -1",
      "<130>[fwupdate:208]Failed to open dual image config file"}},
  {"a zero byte makes the name unknown", {DUAL, "SetFwUploadSelector=9"}, "Image2\0x", 9,
    "Setting Firmware upload selector to Image2\n",
    {"IsFeatureEnabled CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT", "SetFwUploadSelector -1"},
    {"<135>[fwupdate:205]get UploadSelector Image2 => -1",
      "<130>[fwupdate:208]Failed to open dual image config file"}},
  {"ImageBoth, store fails", {DUAL, "SetFwUploadSelector=3"}, "ImageBoth", 3,
    "Setting Firmware upload selector to ImageBoth\n",
    {"IsFeatureEnabled CONFIG_DEZ_FEATURE_GLOBAL_DUAL_IMAGE_SUPPORT", "SetFwUploadSelector 3"},
    {"<135>[fwupdate:205]get UploadSelector ImageBoth => 3",
      "<130>[fwupdate:208]Failed to open dual image config file"}},
}
local dual_runs = {}
for _, c in ipairs(dual_cases) do
  dual_runs[#dual_runs + 1] = {"getDualImageConfigurations " .. c[1], function()
    fw.reset(c[2])
    local out, r
    if c[3] == nil then
      out, r = fw.capture(talvik.getDualImageConfigurations)
    else
      out, r = fw.capture(talvik.getDualImageConfigurations, c[3])
    end
    fw.one(r, c[4])
    t.eq(out, c[5])
    t.eq(fw.calls(), c[6])
    t.eq(fw.logs(), c[7])
  end}
end
t.run(dual_runs)

t.run({
  {"getDualImageConfigurations checks its argument when supported", function()
    fw.reset({DUAL})
    t.raises_arg(1, "string expected", talvik.getDualImageConfigurations)
    t.raises_arg(1, "string expected", talvik.getDualImageConfigurations, {})
  end},
  {"set_flashmode publishes 0 and prepares the area", function()
    for _, c in ipairs({{"1", 0, 1}, {"0", 9, 0}}) do
      os.remove(PROGRESS)
      fw.reset({"IsFeatureEnabled=" .. c[1], "PrepareFlashArea=" .. c[2]})
      local before = util.fd_count()
      local out, r = fw.capture(talvik.set_flashmode)
      fw.one(r, c[2])
      t.eq(util.fd_count(), before, "descriptors")
      t.eq(t.read_file(PROGRESS), "0", "written even when preparing fails")
      t.eq(out, "")
      t.eq(fw.only(fw.calls(), "PrepareFlashArea"), {"PrepareFlashArea 16 " .. c[3]})
      local logs = {"<135>[fwupdate:230]printFlashPercent progress=0"}
      if c[2] ~= 0 then
        logs[2] = "<130>[fwupdate:244]Error updateservice.set_flashmode()"
      end
      t.eq(fw.logs(), logs)
    end
    t.eq(progress_files(), {"flasher.redfishprogress"}, "no temporary file left")
  end},
  {"the progress file replaces a planted link instead of following it", function()
    t.write_file("/var/victim", "keep")
    os.remove(PROGRESS)
    assert(util.symlink("/var/victim", PROGRESS))
    fw.reset({"PrepareFlashArea=0"})
    fw.capture(talvik.set_flashmode)
    t.eq(t.read_file("/var/victim"), "keep")
    t.eq(util.is_symlink(PROGRESS), false)
    t.eq(t.read_file(PROGRESS), "0")
  end},
  {"the progress file is readable by every user", function()
    os.remove(PROGRESS)
    fw.reset({"PrepareFlashArea=0"})
    fw.capture(talvik.set_flashmode)
    local stat = io.popen("stat -c %a " .. PROGRESS)
    local mode = stat:read("*l")
    stat:close()
    t.eq(mode, "644")
  end},
  {"an unwritable progress path is skipped", function()
    os.remove(PROGRESS)
    os.execute("mkdir " .. PROGRESS .. " && touch " .. PROGRESS .. "/x")
    fw.reset({"PrepareFlashArea=0"})
    local _, r = fw.capture(talvik.set_flashmode)
    fw.one(r, 0)
    t.eq(progress_files(), {"flasher.redfishprogress"}, "no temporary file left")
    remove_tree(PROGRESS)
  end},
  {"download_image runs the fixed copy", function()
    for _, c in ipairs({{0, {}}, {1, {"<130>[fwupdate:221]safe_system cp error: No such file or directory"}}}) do
      fw.reset({"safe_system=" .. c[1]})
      local out, r = fw.capture(talvik.download_image, "; rm -rf /")
      fw.one(r, c[1])
      t.eq(out, "Uploading Image from /tmp/redfishfwupdate/ to /mnt/fwupdate/\n")
      t.eq(fw.calls(), {"safe_system cp /tmp/redfishfwupdate/rom.ima /mnt/fwupdate/rom.ima"})
      t.eq(fw.logs(), c[2])
    end
  end},
  {"download_image copies the uploaded image", function()
    os.execute("mkdir -p /tmp/redfishfwupdate /mnt/fwupdate")
    t.write_file("/tmp/redfishfwupdate/rom.ima", "image bytes\0\1\2")
    fw.reset()
    local _, r = fw.capture(talvik.download_image)
    fw.one(r, 0)
    t.eq(t.read_file("/mnt/fwupdate/rom.ima"), "image bytes\0\1\2")
    remove_tree("/mnt/fwupdate")
    fw.reset()
    local _, failed = fw.capture(talvik.download_image)
    t.truthy(failed[1] ~= 0, "copy into a missing directory fails")
    t.eq(#fw.only(fw.logs(), "<130>[fwupdate:221]safe_system cp error: "), 1)
  end},
  {"verifyimage_bmc passes a zero block and the result", function()
    for _, c in ipairs({{0, {}}, {5, {"<130>[fwupdate:278]Error updateservice.verifyimage_bmc()"}}}) do
      fw.reset({"VerifyFirmwareImage=" .. c[1]})
      local out, r = fw.capture(talvik.verifyimage_bmc)
      fw.one(r, c[1])
      t.eq(out, "")
      t.eq(fw.calls(), {"VerifyFirmwareImage zero=1 0 0"})
      t.eq(fw.logs(), c[2])
    end
  end},
})

-- startflash_bmc. Each case: {name, script, type name, result, flag kept,
-- calls, stdout, progress file, logs}.
local function polls(n)
  local out = {}
  for _ = 1, n do
    out[#out + 1] = "GetFlashProgress"
    out[#out + 1] = "sleep 2"
  end
  return out
end
local function join(...)
  local out = {}
  for _, list in ipairs({...}) do
    for _, v in ipairs(list) do
      out[#out + 1] = v
    end
  end
  return out
end

local flash_cases = {
  {"full flash and verification", {"StartImageFlash=0", "progress=1 45% done", "progress=2 100% done",
    "progress=7 50% verified", "progress=2 100% verified"}, "FULLFwUpdate", 0, false,
    join({"StartImageFlash 0 2 1 0 0"}, polls(2), {"VerifyImageFlash 0 1"}, polls(2)),
    "Flashing Image Progress... 45\nFlashing Image Progress... 100\n" ..
      "Verifing Image Flash Progress... 50\nVerifing Image Flash Progress... 100\n",
    "100",
    {"<135>[fwupdate:260]flashtype_str=FULLFwUpdate",
      "<135>[fwupdate:296]call StartImageFlash flashtype=1",
      "<135>[fwupdate:314]GetFlashProgress progress=45% done, State=1",
      "<135>[fwupdate:230]printFlashPercent progress=45",
      "<135>[fwupdate:314]GetFlashProgress progress=100% done, State=2",
      "<135>[fwupdate:230]printFlashPercent progress=100",
      "<135>[fwupdate:335]VerifyImageFlash progress=50% verified, State=7",
      "<135>[fwupdate:230]printFlashPercent progress=50",
      "<135>[fwupdate:335]VerifyImageFlash progress=100% verified, State=2",
      "<135>[fwupdate:230]printFlashPercent progress=100"}},
  {"complete at the first poll of each phase", {"StartImageFlash=0", "progress=2 100%"},
    "SECTIONFwUpdate", 0, false,
    join({"StartImageFlash 0 2 2 0 0"}, polls(1), {"VerifyImageFlash 0 2"}, polls(1)),
    "Flashing Image Progress... 100\nVerifing Image Flash Progress... 100\n", "100", nil},
  {"start refused", {"StartImageFlash=7"}, "FULLFwUpdate", 7, false,
    {"StartImageFlash 0 2 1 0 0"}, "", nil,
    {"<135>[fwupdate:260]flashtype_str=FULLFwUpdate",
      "<135>[fwupdate:296]call StartImageFlash flashtype=1",
      "<130>[fwupdate:299]Error updateservice.startflash_bmc"}},
  {"unknown name goes to the library as 255", {"StartImageFlash=0", "progress=4 3% failed"},
    "bogus", 4, true, join({"StartImageFlash 0 2 255 0 0"}, polls(1)),
    "Flashing Image Progress... 3\n", "3",
    {"<135>[fwupdate:260]flashtype_str=bogus",
      "<135>[fwupdate:296]call StartImageFlash flashtype=-1",
      "<135>[fwupdate:314]GetFlashProgress progress=3% failed, State=4",
      "<135>[fwupdate:230]printFlashPercent progress=3",
      "<130>[fwupdate:325]ProgressState is not Complete: 4"}},
  {"a zero byte makes the name unknown", {"StartImageFlash=0", "progress=4 0%"},
    "FULLFwUpdate\0", 4, true, join({"StartImageFlash 0 2 255 0 0"}, polls(1)),
    "Flashing Image Progress... 0\n", "0", nil},
  {"a zero byte after the dual image name reads no selector", {"StartImageFlash=0",
    "GetFwUploadSelector=-1", "progress=4 0%"}, "DUALIMAGEFwUpdate\0", 4, true,
    join({"StartImageFlash 0 2 255 0 0"}, polls(1)), "Flashing Image Progress... 0\n", "0",
    {"<135>[fwupdate:260]flashtype_str=DUALIMAGEFwUpdate",
      "<135>[fwupdate:296]call StartImageFlash flashtype=-1",
      "<135>[fwupdate:314]GetFlashProgress progress=0%, State=4",
      "<135>[fwupdate:230]printFlashPercent progress=0",
      "<130>[fwupdate:325]ProgressState is not Complete: 4"}},
  {"verification ends without completing", {"StartImageFlash=0", "progress=2 100% done",
    "progress=1 10%", "progress=4 20% bad"}, "FULLFwUpdate", 4, true,
    join({"StartImageFlash 0 2 1 0 0"}, polls(1), {"VerifyImageFlash 0 1"}, polls(2)),
    "Flashing Image Progress... 100\nVerifing Image Flash Progress... 10\n" ..
      "Verifing Image Flash Progress... 20\n", "20", nil},
  {"dual image with both images", {"StartImageFlash=0", "GetFwUploadSelector=3", "progress=2 100%"},
    "DUALIMAGEFwUpdate", 0, false,
    join({"GetFwUploadSelector", "StartImageFlash 0 2 8 0 0"}, polls(1), {"VerifyImageFlash 0 8"},
      polls(1)), nil, "100", nil},
  {"dual image with an unreadable selector", {"StartImageFlash=0", "GetFwUploadSelector=-1",
    "progress=4 1%"}, "DUALIMAGEFwUpdate", 4, true,
    join({"GetFwUploadSelector", "StartImageFlash 0 2 255 0 0"}, polls(1)),
    "Failed to open dual image config file\nFlashing Image Progress... 1\n", "1", nil},
  {"text without a percent sign is published whole", {"StartImageFlash=0", "progress=4 working"},
    "FULLFwUpdate", 4, true, nil, "Flashing Image Progress... working\n", "working", nil},
  {"text filling the field ends with the field", {"StartImageFlash=0",
    "progress=4 " .. string.rep("8", 30) .. "%more"}, "FULLFwUpdate", 4, true, nil,
    "Flashing Image Progress... " .. string.rep("8", 30) .. "\n", string.rep("8", 30),
    {"<135>[fwupdate:260]flashtype_str=FULLFwUpdate",
      "<135>[fwupdate:296]call StartImageFlash flashtype=1",
      "<135>[fwupdate:314]GetFlashProgress progress=" .. string.rep("8", 30) .. ", State=4",
      "<135>[fwupdate:230]printFlashPercent progress=" .. string.rep("8", 30),
      "<130>[fwupdate:325]ProgressState is not Complete: 4"}},
  {"running states other than 2 and 4 keep polling", {"StartImageFlash=0", "progress=0 1%",
    "progress=3 2%", "progress=-1 3%", "progress=5 4%", "progress=4 5%"}, "FULLFwUpdate", 4, true,
    join({"StartImageFlash 0 2 1 0 0"}, polls(5)), nil, "5", nil},
}

local flash_runs = {}
for _, c in ipairs(flash_cases) do
  flash_runs[#flash_runs + 1] = {"startflash_bmc: " .. c[1], function()
    os.remove(FLAG)
    os.remove(PROGRESS)
    fw.reset(c[2])
    local before = util.fd_count()
    local out, r = fw.capture(talvik.startflash_bmc, c[3])
    fw.one(r, c[4])
    t.eq(util.fd_count(), before, "descriptors")
    t.eq(t.exists(FLAG), c[5], "flag file kept")
    if c[6] then
      t.eq(fw.only(fw.calls(), ""), join(c[6]), "calls")
    end
    if c[7] then
      t.eq(out, c[7], "stdout")
    end
    t.eq(t.read_file(PROGRESS), c[8], "progress file")
    if c[9] then
      t.eq(fw.logs(), c[9], "logs")
    end
    t.eq(#progress_files() <= 1, true, "no temporary file left")
  end}
end
t.run(flash_runs)

t.run({
  {"startflash_bmc checks its argument before creating the flag", function()
    os.remove(FLAG)
    fw.reset({"StartImageFlash=0", "progress=2 100%"})
    local before = util.fd_count()
    t.raises_arg(1, "string expected", talvik.startflash_bmc)
    t.raises_arg(1, "string expected", talvik.startflash_bmc, {})
    t.eq(util.fd_count(), before, "descriptors")
    t.eq(t.exists(FLAG), false)
    t.eq(fw.calls(), {})
  end},
  {"startflash_bmc creates the flag file before starting", function()
    os.remove(FLAG)
    fw.reset({"StartImageFlash=0", "progress=4 0%"})
    fw.capture(talvik.startflash_bmc, "FULLFwUpdate")
    t.eq(t.read_file(FLAG), "")
  end},
  {"a link planted at the flag path is not followed", function()
    t.write_file("/var/victim", "keep")
    os.remove(FLAG)
    assert(util.symlink("/var/victim", FLAG))
    fw.reset({"StartImageFlash=0", "progress=4 0%"})
    local _, r = fw.capture(talvik.startflash_bmc, "FULLFwUpdate")
    fw.one(r, 4)
    t.eq(t.read_file("/var/victim"), "keep")
    os.remove(FLAG)
  end},
  {"only a plain file of one link is truncated in place; anything else is replaced", function()
    local function kind_of(path) return (util.lstat(path)) end
    for _, c in ipairs({
      {"a regular file", function() t.write_file(FLAG, "old") end, true},
      {"a hard link", function()
        t.write_file("/var/victim", "keep")
        os.execute("ln /var/victim " .. FLAG)
      end},
      {"a FIFO", function() assert(util.mkfifo(FLAG)) end},
      {"a symbolic link", function()
        t.write_file("/var/victim", "keep")
        assert(util.symlink("/var/victim", FLAG))
      end},
      {"a character device", function() os.execute("mknod " .. FLAG .. " c 1 3") end},
      {"an empty directory", function() os.execute("mkdir " .. FLAG) end},
    }) do
      remove_tree(FLAG)
      os.remove("/var/victim")
      c[2]()
      local _, inode = util.lstat(FLAG)
      if not inode and c[1] == "a character device" then
        -- A container may refuse device nodes even to root.
        print("note: " .. c[1] .. " cannot be made here, case skipped")
      else
        assert(inode, c[1] .. ": fixture not made")
        fw.reset({"StartImageFlash=0", "progress=4 0%"})
        local before = util.fd_count()
        local _, r = fw.capture(talvik.startflash_bmc, "FULLFwUpdate")
        fw.one(r, 4)
        t.eq(util.fd_count(), before, c[1] .. ": descriptors")
        local kind, now, links = util.lstat(FLAG)
        -- Read only a plain file: reading a FIFO left in place would block.
        local content = kind == "file" and t.read_file(FLAG) or kind
        t.eq({kind, links, content}, {"file", 1, ""}, c[1] .. ": flag")
        t.eq(now == inode, c[3] == true, c[1] .. ": same file kept")
        if kind_of("/var/victim") then
          t.eq(t.read_file("/var/victim"), "keep", c[1] .. ": target untouched")
          t.eq(select(3, util.lstat("/var/victim")), 1, c[1] .. ": target's links")
        end
      end
    end
    remove_tree(FLAG)
    os.remove("/var/victim")
  end},
  {"a flag that cannot be removed is logged, the result unchanged", function()
    for _, c in ipairs({
      {{"StartImageFlash=6"}, 6, "<130>[fwupdate:302]Unlink REDFISH_FLASHER_FLASHING_FILE failed"},
      {{"StartImageFlash=0", "progress=2 100%"}, 0,
        "<130>[fwupdate:348]Unlink REDFISH_FLASHER_FLASHING_FILE failed"}}) do
      os.execute("mkdir -p " .. FLAG .. " && touch " .. FLAG .. "/busy")
      fw.reset(c[1])
      local _, r = fw.capture(talvik.startflash_bmc, "FULLFwUpdate")
      fw.one(r, c[2])
      local logs = fw.logs()
      t.eq(logs[#logs], c[3])
      remove_tree(FLAG)
    end
  end},
  {"a number is taken as the type name", function()
    fw.reset({"StartImageFlash=1"})
    fw.capture(talvik.startflash_bmc, 1)
    t.eq(fw.logs()[1], "<135>[fwupdate:260]flashtype_str=1")
  end},
})
t.finish()
