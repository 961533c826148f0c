-- Tells which kinds of firmware image a file is, with the talvik validators.
--
--   LUA_CPATH='P/lib/lua/5.1/?.so' lua5.1 validate-image.lua IMAGE
--
-- Prints one line per kind the image matches (or "no known kind") and exits
-- with status 0 when it matched at least one kind, 1 when none, 2 on misuse
-- or a path that cannot be read as a file (missing, a directory).
-- A path shorter than 512 bytes is opened by the validators themselves; the
-- module also takes an image of 512 bytes or more passed as the string itself.
local talvik = require("talvik")

local path = arg[1]
if not path or arg[2] then
  io.stderr:write("usage: lua5.1 validate-image.lua IMAGE\n")
  os.exit(2)
end
if #path >= 512 then
  io.stderr:write("validate-image: the path must be shorter than 512 bytes\n")
  os.exit(2)
end
local file, err = io.open(path, "rb")
if not file then
  io.stderr:write("validate-image: " .. err .. "\n")
  os.exit(2)
end
-- A directory opens but cannot be read: it is no image of any kind.
local _, read_err = file:read(0)
file:close()
if read_err then
  io.stderr:write(string.format("validate-image: %s: %s; name the image file itself\n", path,
                                read_err))
  os.exit(2)
end

local kinds = {
  {"is_pfr_update_capsule_valid", "PFR update capsule"},
  {"is_bmc_image_valid", "BMC firmware image"},
  {"is_hpm_image_valid", "HPM.1 upgrade image"},
  {"is_bios_image_valid", "BIOS image"},
}
local matched = 0
for _, kind in ipairs(kinds) do
  if talvik[kind[1]](path) then
    print(path .. ": " .. kind[2])
    matched = matched + 1
  end
end
if matched == 0 then
  print(path .. ": no known kind")
end
os.exit(matched > 0 and 0 or 1)
