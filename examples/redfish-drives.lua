-- Prints the physical devices of one RAID controller as Redfish Drive
-- resources (one expanded DriveCollection), read from orvix-app's JSON
-- physical device report.
--
--   lua5.1 examples/redfish-drives.lua [vendor [controller [system]]]
--
-- vendor 1 or 2 (default 2), controller id (default 0), the Redfish system
-- id in the resource paths (default 1). ORVIX_APP names the orvix-app
-- program (default "orvix-app"): one path, run as one word whatever it
-- holds; a wrapper around it is a script of its own.
-- A failed report prints its reason and what to do on standard error and
-- exits with 1.
local cjson = require("cjson")

local vendor = tonumber(arg[1] or "2")
local controller = tonumber(arg[2] or "0")
local system = arg[3] or "1"
if vendor == nil or controller == nil then
  io.stderr:write("usage: redfish-drives.lua [vendor [controller [system]]]\n")
  os.exit(2)
end

local function fail(text)
  io.stderr:write("redfish-drives: ", text, "\n")
  os.exit(1)
end

-- The shell sees the program as one quoted word.
local function quoted(word)
  return "'" .. word:gsub("'", "'\\''") .. "'"
end

local app = os.getenv("ORVIX_APP")
local pipe = io.popen(string.format("%s --json -v %d --getPhyDrvInfo %d", quoted(app or "orvix-app"),
                                    vendor, controller))
local text = pipe:read("*a")
pipe:close()

local ok, report = pcall(cjson.decode, text)
if not ok or type(report) ~= "table" then
  if app == nil then
    fail("orvix-app printed no JSON report: is it on PATH? Set ORVIX_APP to its path " ..
         "(ORVIX_APP=P/bin/orvix-app for an install under P)")
  end
  fail(string.format("%s (ORVIX_APP) printed no JSON report: set ORVIX_APP to the path of " ..
                     "orvix-app", app))
end

-- What a failed report means for this controller, and what to do.
local function why(r)
  if r.error == "status" then
    return string.format("the service has no controller %d of vendor %d (status %s); " ..
                         "orvix-app -v %d --getRAIDAdapterInfo lists them", controller, vendor,
                         tostring(r.status), vendor)
  elseif r.error == "send" then
    return "orvix-app had no answer from the component service: is it running, and " ..
           "does ORVIX_SOCKET name its socket?"
  elseif r.error == "vendor" then
    return string.format("vendor %d is no RAID family: use 1 or 2", vendor)
  end
  return string.format("orvix-app reported %s%s", tostring(r.error),
                       r.message and (": " .. r.message) or "")
end
-- Devices whose own query failed are still listed; any other failure ends
-- here.
if report.ok ~= true and report.error ~= "items" then
  fail("the physical device report failed: " .. why(report))
end

-- The controller's device states as a Redfish Status.
local states = {
  [0] = {"Enabled", "OK"},                -- unconfigured good
  [1] = {"UnavailableOffline", "Critical"}, -- unconfigured bad
  [2] = {"StandbySpare", "OK"},           -- hot spare
  [3] = {"StandbyOffline", "Warning"},    -- offline
  [4] = {"UnavailableOffline", "Critical"}, -- failed
  [5] = {"Updating", "Warning"},          -- rebuild
  [6] = {"Enabled", "OK"},                -- online
  [7] = {"Enabled", "Warning"},           -- copyback
  [8] = {"Enabled", "OK"},                -- JBOD
  [9] = {"InTest", "Warning"},            -- shield unconfigured
  [10] = {"InTest", "Warning"},           -- shield hot spare
  [11] = {"InTest", "Warning"},           -- shield configured
}
local media = {[0] = "HDD", [1] = "SSD"}
local protocols = {[2] = "SAS", [3] = "SATA", [4] = "FC", [5] = "NVMe"}

local function text_or(value, fallback)
  if type(value) == "string" and value ~= "" then
    return value
  end
  return fallback
end

local base = string.format("/redfish/v1/Systems/%s/Storage/%d-%d/Drives", system, vendor,
                           controller)
local members = {}
for _, pd in ipairs(report.items or {}) do
  local id = tostring(pd.id)
  local drive = {
    ["@odata.type"] = "#Drive.v1_9_0.Drive",
    ["@odata.id"] = base .. "/" .. id,
    Id = id,
    Name = "Drive " .. id,
  }
  if pd.ok then
    drive.Model = text_or(pd.model, pd.product_id)
    drive.SerialNumber = pd.serial_number
    drive.Manufacturer = pd.vendor_id
    -- Sizes count 512-byte units whatever the device's block size.
    drive.CapacityBytes = pd.size_blocks * 512
    drive.BlockSizeBytes = pd.block_size
    drive.MediaType = media[pd.type.code]
    drive.Protocol = protocols[pd.interface_type.code]
    if pd.rotation_speed ~= nil and drive.MediaType == "HDD" then
      drive.RotationSpeedRPM = pd.rotation_speed
    end
    drive.Revision = text_or(pd.firmware_version, pd.revision_level)
    drive.FailurePredicted = pd.smart ~= 0
    local status = states[pd.state.code] or {"Enabled", "Warning"}
    local health = status[2]
    if drive.FailurePredicted and health == "OK" then
      health = "Warning"
    end
    drive.Status = {State = status[1], Health = health}
    if pd.device_presence == 0 then
      drive.Status = {State = "Absent"}
    end
  else
    -- The controller did not answer for this device: listed, state unknown.
    drive.Status = {State = "UnavailableOffline"}
  end
  members[#members + 1] = drive
end

cjson.encode_number_precision(14)
local collection = {
  ["@odata.type"] = "#DriveCollection.DriveCollection",
  ["@odata.id"] = base,
  Name = "Drive Collection",
  ["Members@odata.count"] = #members,
  Members = members,
}
local out = cjson.encode(collection)
if #members == 0 then
  -- An empty Lua table encodes as an object; Members is an array.
  out = out:gsub('"Members":{}', '"Members":[]')
end
print(out)
