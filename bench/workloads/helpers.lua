local function octave(n)
  if n < 12 then return 0 end
  if n < 24 then return 1 end
  if n < 36 then return 2 end
  return 3
end
local function freq(n)
  return 440 * math.pow(2, (n - 69) / 12)
end
local function name(n)
  local k = n % 12
  if k == 0 then return 'C ' end
  if k == 2 then return 'D ' end
  if k == 4 then return 'E ' end
  if k == 5 then return 'F ' end
  if k == 7 then return 'G ' end
  if k == 9 then return 'A ' end
  if k == 11 then return 'B ' end
  return 'S '
end
local total = 0
local t = ''
local i = 0
while i < 20000 do
  local n = i % 48
  total = total + freq(n) + octave(n)
  t = t .. name(n)
  i = i + 1
end
print(string.format('%.15g', total))
local count = 0
for token in string.gmatch(t, '[%w_.]+') do
  if string.lower(token) == 's' then count = count + 1 end
end
print(count)
