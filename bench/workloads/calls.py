def mix(a, b):
    return a * 2 + b
v_a = 1
v_b = 1
v_c = 1
v_d = 1
v_e = 1
v_f = 1
v_g = 1
v_h = 1
v_i = 1
v_j = 1
v_k = 1
v_l = 1
v_m = 1
v_n = 1
v_o = 1
v_p = 1
v_q = 1
v_r = 1
v_s = 1
v_t = 1
i = 0
total = 0
while i < 300000:
    total = total + mix(i, 1)
    i = i + 1
print(total)
