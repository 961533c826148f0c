-- The four image validators: path or image by length, signatures, the
-- 65536-byte block loop, and no descriptor left behind.
local t = require("testlib")
local fw = require("fwtest")
local util = require("luahost_util")
local talvik = require("talvik")

local B = 65536
local PFR = string.char(0x19, 0xFD, 0xEA, 0xB6)

-- A firmware module header of the simulated scanner (see docs/talvik-fw.md).
local function fmh(name)
  local body = "$ZNTFMH$" .. string.char(1, 0, 32, 0, 0x00, 0x10, 0, 0) ..
    (name .. string.rep("\0", 12)):sub(1, 12) .. "\0\0\0"
  local sum = 0
  for i = 1, #body do
    sum = sum + body:byte(i)
  end
  return body .. string.char((256 - sum % 256) % 256)
end

local function at(size, offset, piece, fill)
  local data = string.rep(fill or "a", size)
  return data:sub(1, offset) .. piece .. data:sub(offset + #piece + 1)
end

local function pad(text, size)
  return text .. string.rep("\0", size - #text)
end

local files = {
  ["pfr.bin"] = PFR .. string.rep("x", 100),
  ["pfr_reversed.bin"] = string.char(0xB6, 0xEA, 0xFD, 0x19) .. "rest",
  ["pfr3.bin"] = PFR:sub(1, 3),
  ["hpm.bin"] = "PICMGFWU",
  ["hpm7.bin"] = "PICMGFW",
  ["hpm_zero.bin"] = "PICMG\0WU and more",
  ["bios.bin"] = at(3 * B, 2 * B + 100, "$FID"),
  ["bios_edge.bin"] = at(B, B - 4, "$FID"),
  ["bios_straddle.bin"] = at(2 * B, B - 2, "$FID"),
  ["bios_zeros.bin"] = string.rep("\0", 1000) .. "$FID" .. string.rep("\0", 10),
  ["bmc.bin"] = at(2 * B + 100, B + 7, fmh("boot")),
  ["bmc_straddle.bin"] = at(2 * B, B - 10, fmh("root")),
  ["bmc_badsum.bin"] = at(1000, 10, fmh("x"):sub(1, 31) .. "\0"),
  ["plain.bin"] = string.rep("z", 2 * B + 100),
  ["empty.bin"] = "",
  ["12"] = "$FID",
}
for name, data in pairs(files) do
  t.write_file(name, data)
end

local validators = {"is_pfr_update_capsule_valid", "is_hpm_image_valid", "is_bios_image_valid",
  "is_bmc_image_valid"}
local pfr, hpm, bios, bmc = unpack(validators)

-- {validator, argument, expected}
local cases = {
  {pfr, "pfr.bin", true},
  {pfr, "pfr_reversed.bin", false},
  {pfr, "pfr3.bin", false},
  {pfr, "hpm.bin", false},
  {pfr, pad(PFR, 512), true},
  {pfr, string.char(0xB6, 0xEA, 0xFD, 0x19) .. string.rep("\0", 508), false},
  {hpm, "hpm.bin", true},
  {hpm, "hpm7.bin", false},
  {hpm, "hpm_zero.bin", false},
  {hpm, "pfr.bin", false},
  {hpm, pad("PICMGFWU", 512), true},
  {hpm, pad("PICMGFW\0U", 512), false},
  {hpm, pad(" PICMGFWU", 512), false},
  {bios, "bios.bin", true},
  {bios, "bios_edge.bin", true},
  {bios, "bios_straddle.bin", false},
  {bios, files["bios_straddle.bin"], true},
  {bios, "bios_zeros.bin", true},
  {bios, pad("", 1000) .. "$FID", true},
  {bios, "plain.bin", false},
  {bios, 12, true},
  {bios, "bios.bin\0ignored", true},
  {bmc, "bmc.bin", true},
  {bmc, "bmc_straddle.bin", false},
  {bmc, files["bmc_straddle.bin"], true},
  {bmc, "bmc_badsum.bin", false},
  {bmc, files["bmc_badsum.bin"], false},
  {bmc, "plain.bin", false},
  {bmc, pad(fmh("mem"), 512), true},
}
-- Every validator: the 511/512 boundary, and files that give false.
for _, name in ipairs(validators) do
  local sample = ({[pfr] = "pfr.bin", [hpm] = "hpm.bin", [bios] = "bios.bin", [bmc] = "bmc.bin"})[name]
  cases[#cases + 1] = {name, pad(sample, 511), true}
  cases[#cases + 1] = {name, pad(sample, 512), false}
  for _, bad in ipairs({"empty.bin", "missing.bin", ".", "pfr.bin/x", ""}) do
    cases[#cases + 1] = {name, bad, false}
  end
end

local runs = {}
for _, c in ipairs(cases) do
  local label = type(c[2]) == "string" and #c[2] >= 512 and ("image of " .. #c[2] .. " bytes")
    or string.format("%q", tostring(c[2]):gsub("%z.*", "\\0..."))
  runs[#runs + 1] = {c[1] .. "(" .. label .. ")", function(name, argument, want)
    fw.reset()
    local before = util.fd_count()
    local out, r = fw.capture(talvik[name], argument)
    fw.one(r, want)
    t.eq(util.fd_count(), before, "descriptors")
    t.eq(out, "")
    t.eq(fw.logs(), {})
  end, c[1], c[2], c[3]}
end
t.run(runs)

t.run({
  {"file scan hands each 65536-byte block to the scanner", function()
    fw.reset()
    t.eq(talvik.is_bmc_image_valid("plain.bin"), false)
    t.eq(fw.calls(), {"ScanforFMH 65536", "ScanforFMH 65536", "ScanforFMH 100"})
    fw.reset()
    t.eq(talvik.is_bmc_image_valid("bmc.bin"), true)
    t.eq(fw.calls(), {"ScanforFMH 65536", "ScanforFMH 65536"}, "stops at the first hit")
  end},
  {"an image in memory is scanned once, whole", function()
    fw.reset()
    t.eq(talvik.is_bmc_image_valid(files["plain.bin"]), false)
    t.eq(fw.calls(), {"ScanforFMH " .. #files["plain.bin"]})
  end},
  {"the scanner's answer is the result", function()
    fw.reset({"ScanforFMH=7"})
    t.eq(talvik.is_bmc_image_valid("plain.bin"), true)
    fw.reset({"ScanforFMH=0"})
    t.eq(talvik.is_bmc_image_valid(files["bmc.bin"]), false)
    fw.reset({"ScanforFMH=-1"})
    t.eq(talvik.is_bmc_image_valid(pad("", 600)), true)
  end},
  {"empty and missing files are not scanned", function()
    fw.reset()
    t.eq(talvik.is_bmc_image_valid("empty.bin"), false)
    t.eq(talvik.is_bmc_image_valid("missing.bin"), false)
    t.eq(fw.calls(), {})
  end},
})

local arg_cases = {}
for _, name in ipairs(validators) do
  arg_cases[#arg_cases + 1] = {name .. " argument errors", function()
    local before = util.fd_count()
    t.raises_arg(1, "string expected", talvik[name])
    t.raises_arg(1, "string expected", talvik[name], {})
    t.raises_arg(1, "string expected", talvik[name], true)
    t.eq(util.fd_count(), before, "descriptors")
  end}
end
t.run(arg_cases)
t.finish()
