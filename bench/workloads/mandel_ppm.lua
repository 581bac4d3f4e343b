-- The same picture as mandel_ppm.lx, with the same pixel functions as image.ppm.
local function clamp(v)
  return math.min(255, math.max(0, v)) + 0.5
end
local function ppm_pixel(r, g, b)
  return math.floor(clamp(r)) .. ' ' .. math.floor(clamp(g)) .. ' ' .. math.floor(clamp(b)) .. '\n'
end
local function ppm_hsl_channel(hue, saturation, lightness, n)
  local k = math.fmod(math.fmod(n + hue / 30, 12) + 12, 12)
  local a = saturation * math.min(lightness, 1 - lightness)
  return (lightness - a * math.max(-1, math.min(math.min(k - 3, 9 - k), 1))) * 255
end
local function ppm_hsl(hue, saturation, lightness)
  return ppm_pixel(ppm_hsl_channel(hue, saturation, lightness, 0),
                   ppm_hsl_channel(hue, saturation, lightness, 8),
                   ppm_hsl_channel(hue, saturation, lightness, 4))
end
local w, h = 512, 512
local parts = {'P3\n' .. w .. ' ' .. h .. '\n255\n'}
for y = 0, h - 1 do
  local ci = y * 2.4 / h - 1.2
  for x = 0, w - 1 do
    local cr = x * 3 / w - 2.1
    local zr, zi, n = 0, 0, 0
    while n < 40 and zr * zr + zi * zi <= 4 do
      local q = zr * zr - zi * zi + cr
      zi = 2 * zr * zi + ci
      zr = q
      n = n + 1
    end
    if n == 40 then
      parts[#parts + 1] = ppm_pixel(0, 0, 0)
    else
      parts[#parts + 1] = ppm_hsl(n * 9, 1, 0.5)
    end
  end
end
local f = io.open(os.getenv('LUVEX_BENCH_OUT') .. '/mandel.ppm', 'wb')
f:write(table.concat(parts))
f:close()
print('true')
