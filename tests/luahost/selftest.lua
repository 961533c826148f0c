-- Checks the harness: arguments, module paths, the helper module and the
-- runner's own checks, so that a broken helper cannot pass a test silently.
local t = require("testlib")
local util = require("luahost_util")

local function fails(fn, ...)
  return not pcall(fn, ...)
end

local in_namespace = arg[1] == "ns"

t.run({
  {"script arguments reach arg", function()
    if in_namespace then
      return
    end
    t.eq(arg[1], "one")
    t.eq(arg[2], "two words")
    t.eq(arg[3], nil)
    t.truthy(arg[0]:find("selftest.lua", 1, true), "arg[0] is the script")
  end},
  {"the staged module is what loads", function()
    t.truthy(package.cpath:find("/lib/lua/5.1/?.so", 1, true), package.cpath)
    t.eq(type(require("talvik")), "table")
  end},
  {"eq compares types and table contents", function()
    t.eq({a = 1, {2}}, {a = 1, {2}})
    t.truthy(fails(t.eq, 1, "1"))
    t.truthy(fails(t.eq, 0, false))
    t.truthy(fails(t.eq, {a = 1}, {a = 1, b = 2}))
    t.truthy(fails(t.eq, {a = 1, b = 2}, {a = 1}))
  end},
  {"raises_arg wants the number and the type phrase", function()
    t.raises_arg(1, "string expected", string.rep)
    t.raises_arg(2, "number expected", string.rep, "x", {})
    t.truthy(fails(t.raises_arg, 2, "string expected", string.rep))
    t.truthy(fails(t.raises_arg, 1, "table expected", string.rep))
    t.truthy(fails(t.raises_arg, 1, "string expected", function() end))
  end},
  {"pack counts nils", function()
    t.eq(t.pack().n, 0)
    t.eq(t.pack(nil, nil).n, 2)
  end},
  {"fd_count sees a new descriptor", function()
    local before = util.fd_count()
    local file = assert(io.open(arg[0], "rb"))
    t.eq(util.fd_count(), before + 1)
    file:close()
    t.eq(util.fd_count(), before)
  end},
  {"stdout capture and symlinks", function()
    local dir = os.getenv("TALVIK_TEST_TMP")
    t.truthy(dir)
    util.capture_stdout(dir .. "/out")
    io.stdout:write("captured\n")
    io.stdout:flush()
    util.restore_stdout()
    t.eq(t.read_file(dir .. "/out"), "captured\n")
    t.eq(util.symlink(dir .. "/out", dir .. "/link"), true)
    t.eq(util.is_symlink(dir .. "/link"), true)
    t.eq(util.is_symlink(dir .. "/out"), false)
    t.eq(t.lines(dir .. "/link"), {"captured"})
  end},
})
if in_namespace then
  t.run({
    {"/var, /tmp and /mnt are fresh and private", function()
      for _, dir in ipairs({"/var", "/tmp", "/mnt"}) do
        t.eq(t.exists(dir .. "/lib"), false, dir .. " is empty")
        t.write_file(dir .. "/probe", "x")
        t.eq(t.read_file(dir .. "/probe"), "x")
      end
    end},
  })
end
t.finish()
