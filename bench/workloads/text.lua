local t = ''
local i = 0
while i < 20000 do
  t = t .. 'tempo '
  i = i + 1
end
local n = 0
for token in string.gmatch(t, '[%w_.]+') do
  if string.lower(token) == 'tempo' then n = n + 1 end
end
print(n)
