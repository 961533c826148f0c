-- Shared pieces of the firmware update tests: the recording double's script
-- and call log, the debug-output log and captured standard output. All
-- files are relative to the test's own fresh working directory.
local t = require("testlib")
local util = require("luahost_util")

local M = {}
local generation = 0

-- Starts a case: empty logs and a new script for the double (each script is
-- different text, so the double starts its progress list again).
function M.reset(script)
  generation = generation + 1
  t.write_file("fwd.log", "")
  t.write_file("trova.log", "")
  t.write_file("fwd.script", "# case " .. generation .. "\n" .. table.concat(script or {}, "\n") .. "\n")
end

function M.calls()
  return t.lines("fwd.log")
end

function M.logs()
  return t.lines("trova.log")
end

-- Calls fn(...) with C stdout captured; returns the text and a pack of the
-- results. An error in fn is raised again after stdout is restored.
function M.capture(fn, ...)
  util.capture_stdout("stdout.txt")
  local results = t.pack(pcall(fn, ...))
  util.restore_stdout()
  if not results[1] then
    error(results[2], 2)
  end
  local out = t.read_file("stdout.txt")
  return out, t.pack(unpack(results, 2, results.n))
end

-- Exactly one result, equal to want.
function M.one(results, want, message)
  t.eq(results.n, 1, (message or "") .. " result count")
  t.eq(results[1], want, message)
end

-- The lines of `all` that start with prefix.
function M.only(all, prefix)
  local out = {}
  for _, line in ipairs(all) do
    if line:sub(1, #prefix) == prefix then
      out[#out + 1] = line
    end
  end
  return out
end

return M
