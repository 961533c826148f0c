-- The BMC's own firmware update through talvik, in the order a Redfish
-- UpdateService's SimpleUpdate runs it: validate the uploaded image, copy it
-- to where the flasher takes it, enter flash mode, flash and verify with the
-- progress published, report the result.
--
--   LUA_CPATH='P/lib/lua/5.1/?.so' lua5.1 bmc-update.lua IMAGE [TYPE [SELECTOR]]
--
-- TYPE is FULLFwUpdate (default), SECTIONFwUpdate or DUALIMAGEFwUpdate;
-- SELECTOR (AutoInactive, Image1, Image2, ImageBoth) chooses the BMC image
-- where dual image support is built in. Needs root: the upload folder, the
-- flasher's /mnt/fwupdate and the flag file in /var. Exit status 0 when the
-- image is in flash and verified, 1 when a step failed, 2 on misuse.
local talvik = require("talvik")

local UPLOAD = "/tmp/redfishfwupdate/rom.ima"
local PROGRESS = "/tmp/flasher.redfishprogress"

local image, kind, selector = arg[1], arg[2] or "FULLFwUpdate", arg[3]
if not image or arg[4] then
  io.stderr:write("usage: lua5.1 bmc-update.lua IMAGE [TYPE [SELECTOR]]\n")
  os.exit(2)
end

local function fail(what)
  io.stderr:write("bmc-update: " .. what .. "\n")
  os.exit(1)
end

-- 1. The upload lands in the service's upload folder.
local function copy(from, to)
  local src, err = io.open(from, "rb")
  if not src then
    fail(err)
  end
  local dst
  dst, err = io.open(to, "wb")
  if not dst then
    src:close()
    fail(err)
  end
  while true do
    local block = src:read(65536)
    if not block then
      break
    end
    dst:write(block)
  end
  src:close()
  if not dst:close() then
    fail("cannot write " .. to)
  end
end
os.execute("mkdir -p /tmp/redfishfwupdate /mnt/fwupdate")
copy(image, UPLOAD)

-- 2. A BMC image carries a firmware module header.
if not talvik.is_bmc_image_valid(UPLOAD) then
  fail(image .. " is not a BMC firmware image")
end

-- 3. Where the flasher takes it.
if talvik.download_image() ~= 0 then
  fail("the image could not be copied to /mnt/fwupdate")
end

-- 4. Which image, then flash mode.
if selector and talvik.checkDualImageSupport() == 1 then
  if talvik.getDualImageConfigurations(selector) ~= 0 then
    fail("the upload selector " .. selector .. " was refused")
  end
end
if talvik.set_flashmode() ~= 0 then
  fail("the flash area could not be prepared")
end

-- 5. Flash and verify; talvik prints each percentage and publishes it.
local result = talvik.startflash_bmc(kind)
local file = io.open(PROGRESS, "rb")
local last = file and file:read("*a") or "?"
if file then
  file:close()
end
print(string.format("bmc-update: %s of %s ended with %d (progress %s%%)", kind, image, result,
  last))
os.exit(result == 0 and 0 or 1)
