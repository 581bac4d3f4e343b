local i = 0
local hits = 0
local acc = 0
while i < 100000 do
  local x = math.abs(i - 50000)
  local y = math.min(x, 777) + math.max(x, 3)
  local z = math.pow(y, 0.5)
  local s = tostring(i % 100)
  local n = tonumber(s) + 1
  if string.lower('AB' .. s) == 'ab42' then
    hits = hits + 1
  end
  acc = acc + z + n
  i = i + 1
end
print(hits)
print(string.format('%.15g', acc))
