-- calls.lua FUNCTION ITERATIONS ARG... : calls talvik[FUNCTION](ARG...) that
-- many times and prints how many calls gave a value.
local talvik = require("talvik")
local fn = talvik[arg[1]]
local n = tonumber(arg[2])
local args = {}
for i = 3, #arg do
  args[#args + 1] = tonumber(arg[i]) or arg[i]
end
local answered = 0
for _ = 1, n do
  if fn(unpack(args)) ~= nil then
    answered = answered + 1
  end
end
print(answered)
