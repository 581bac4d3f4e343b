local function tag(n)
  return 'n' .. n
end
local t = ''
local i = 0
while i < 20000 do
  t = t .. tag(i % 10) .. ' '
  i = i + 1
end
local count = 0
for token in string.gmatch(t, '[%w_.]+') do
  if string.lower(token) == 'n7' then count = count + 1 end
end
print(count)
