local function wrap(s, n)
  if n == 0 then return s end
  return wrap('(' .. s .. ')', n - 1)
end
local i = 0
local total = ''
while i < 2000 do
  total = wrap('x' .. i % 10, 50)
  i = i + 1
end
print(total)
