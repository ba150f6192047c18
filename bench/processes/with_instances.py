"""What with_instances.txt and with_instances.lua print for N moves:
python3 bench/processes/with_instances.py N (the numbers, one a line)."""
import sys

n = int(sys.argv[1])
balls = [[float(i * 37 % 640), float(i * 53 % 480), i % 7 - 3.5, i % 5 - 2.5] for i in range(1000)]
hits = 0
for f in range(n):
    bx, by = f * 3 % 576, f * 2 % 416
    for b in balls:
        b[0] += b[2]
        b[1] += b[3]
        if b[0] < 0 or b[0] > 640:
            b[2] = -b[2]
        if b[1] < 0 or b[1] > 480:
            b[3] = -b[3]
        if bx <= b[0] < bx + 64 and by <= b[1] < by + 64:
            hits += 1
print(hits)
print(int(sum(b[0] for b in balls) * 2))
print(int(sum(b[1] for b in balls) * 2))
