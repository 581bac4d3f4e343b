-- The peer of chord_dat.lx: the same 441,000 lines, with the language's series sine worked out
-- in the same order of operations, so every "%.15g" text agrees.
local TAU, FOUR_PI = 6.283185307179586, 12.566370614359172
local D = {6, 20, 42, 72, 110, 156, 210, 272, 342, 420, 506, 600, 702, 812, 930, 1056, 1190}
local fmod, fmt = math.fmod, string.format

local function sin(x)
  x = x + x
  local a = fmod(x + TAU, FOUR_PI)
  if a < 0 then a = a + FOUR_PI end
  local b = (a - TAU) * 0.5
  local c = -(b * b)
  local term, s = b, b
  for k = 1, 17 do
    term = (c / D[k]) * term
    s = s + term
  end
  return (s + s) * 0.5
end

local rate = 44100
local g = math.min(1, math.max(0, 0.9)) / math.max(1, 3)
local parts = {'; Sample Rate ' .. rate .. '\n; Channels 1\n'}
for n = 0, 10 * rate - 1 do
  local t = n / rate
  parts[#parts + 1] = fmt('%.15g %.15g\n', t,
    g * (sin(TAU * 440 * t) + sin(TAU * 554.37 * t) + sin(TAU * 659.26 * t)))
end
io.write(table.concat(parts), '\n')
