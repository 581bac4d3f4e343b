import re
t = ''
i = 0
while i < 20000:
    t = t + 'tempo '
    i = i + 1
print(sum(1 for w in re.findall(r'[A-Za-z0-9_.]+', t) if w.lower() == 'tempo'))
