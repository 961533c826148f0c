-- The preserveConfig group with the simulated libraries: libwavren keeping
-- its file under a private /tmp, the SD card check through libmoskel's
-- feature file and libbmcplat, the traces through libtrova's log file.
-- Runs in a private mount namespace (the harness's MOUNT_NS).
local t = require("testlib")
local talvik = require("talvik")

local root = os.getenv("TALVIK_TEST_TMP") .. "/h5 pres"
local status_file = root .. "/conf/preserve-status"
os.execute("mkdir -p '" .. root .. "/conf' '" .. root .. "/extlog'")

local function features(text)
  t.write_file(root .. "/features", text)
end
local function clear_log()
  t.write_file(root .. "/trova.log", "")
end
local function log_lines()
  return t.lines(root .. "/trova.log")
end

local sd_on = "CONFIG_DEZ_FEATURE_PRESERVE_CONF_SUPPORT=1\n" ..
              "CONFIG_DEZ_FEATURE_EXTENDEDLOG_MEDIUM_TYPE_SD=1\n"
features("")

local groups = {
  UserAccounts = 0, PlatformIdentity = 1, NetworkSettings = 2, TimeSettings = 3, EventLog = 4,
  AlertDestinations = 5, RemoteMedia = 6, SerialConsole = 7, Certificates = 8,
  DirectoryAuth = 9, PowerPolicy = 10, FanProfiles = 11, TelemetryRules = 12,
  HostInterface = 13, WebSessions = 14, ServiceSwitches = 15,
}

t.run({
  {"the properties list names every group, then comes from the cache", function()
    clear_log()
    local list = talvik.getPreserveConfigPropertiesList()
    t.eq(list, groups)
    local lines = log_lines()
    t.eq(#lines, 17)
    t.eq(lines[1], "<135>[preserveConfig:166]get UserAccounts enabled=1 ")
    t.eq(lines[16], "<135>[preserveConfig:166]get ServiceSwitches enabled=1 ")
    t.eq(lines[17],
      "<135>[preserveConfig:178]save PreserveConfigPropertiesList cache to LUA_REGISTRYINDEX")
    clear_log()
    t.truthy(rawequal(talvik.getPreserveConfigPropertiesList(), list))
    t.eq(log_lines(), {"<135>[preserveConfig:149]get PreserveConfigPropertiesList cache"})
  end},

  {"nothing is preserved before anything is stored", function()
    local status, all = talvik.getAllPreserveStatus()
    t.eq(status, 0)
    local expected = {}
    for name, selector in pairs(groups) do
      if selector ~= 1 and selector ~= 13 then
        expected[name] = false
      end
    end
    t.eq(all, expected)
  end},

  {"a stored table reads back", function()
    clear_log()
    t.eq(talvik.setAllPreserveStatus({NetworkSettings = true, EventLog = "true", Cert = true,
                                      PowerPolicy = "false", Nope = true}), 0)
    t.eq(t.read_file(status_file), "0x0114\n")
    local status, all = talvik.getAllPreserveStatus()
    t.eq(status, 0x114)
    t.eq({all.NetworkSettings, all.EventLog, all.Certificates, all.PowerPolicy},
      {true, true, true, false})
    local log = table.concat(log_lines(), "\n")
    t.contains(log, "<135>[preserveConfig:124]get conf Cert => 8")
    t.contains(log, "<135>[preserveConfig:127]skip confname=Nope")
    t.contains(log, "<135>[preserveConfig:82]string value => false")
  end},

  {"with the SD features on, an unmounted card refuses before the table check", function()
    features(sd_on .. "CONFIG_DEZ_FEATURE_EXTENDEDLOG_SD_PARTITION=2\n")
    clear_log()
    t.eq(talvik.setAllPreserveStatus({}), -1)
    t.eq(talvik.setAllPreserveStatus("not a table"), -1)
    t.eq(t.read_file(status_file), "0x0114\n")
    t.eq(log_lines(), {"<130>[preserveConfig:96]Error In Preserving the Configuration",
                       "<130>[preserveConfig:96]Error In Preserving the Configuration"})
  end},

  {"a mounted card lets the table be stored", function()
    t.eq(os.execute("mount -t tmpfs none '" .. root .. "/extlog'"), 0)
    t.eq(talvik.setAllPreserveStatus({UserAccounts = true}), 0)
    t.eq(t.read_file(status_file), "0x0001\n")
  end},

  {"a partition without a card refuses", function()
    features(sd_on .. "CONFIG_DEZ_FEATURE_EXTENDEDLOG_SD_PARTITION=5\n")
    t.eq(talvik.setAllPreserveStatus({}), -1)
    t.eq(t.read_file(status_file), "0x0001\n")
  end},

  {"with the features off the argument must be a table", function()
    features("")
    t.raises_arg(1, "need a table as input", talvik.setAllPreserveStatus, "x")
    t.raises_arg(1, "need a table as input", talvik.setAllPreserveStatus)
    t.eq(t.read_file(status_file), "0x0001\n")
  end},
})
t.finish()
