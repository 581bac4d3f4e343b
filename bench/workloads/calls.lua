local function mix(a, b)
  return a * 2 + b
end
local v_a = 1
local v_b = 1
local v_c = 1
local v_d = 1
local v_e = 1
local v_f = 1
local v_g = 1
local v_h = 1
local v_i = 1
local v_j = 1
local v_k = 1
local v_l = 1
local v_m = 1
local v_n = 1
local v_o = 1
local v_p = 1
local v_q = 1
local v_r = 1
local v_s = 1
local v_t = 1
local i = 0
local total = 0
while i < 300000 do
  total = total + mix(i, 1)
  i = i + 1
end
print(total)
