local self = {px = {}, py = {}, vx = {}, vy = {}}
for i = 1, @N@ do
  self.px[i] = i - 1
  self.py[i] = 0
  self.vx[i] = 1
  self.vy[i] = 0.5
end
for frame = 1, 10 do
  for i = 1, @N@ do
    self.px[i] = self.px[i] + self.vx[i]
    self.py[i] = self.py[i] + self.vy[i]
  end
end
print(self.px[@N@] + self.py[@N@])
