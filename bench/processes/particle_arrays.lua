-- Particles whose five fields are arrays held in one object's fields:
-- gravity, motion, a bounce, wrap-around, ageing and respawn over 1000
-- particles for @N@ frames.
local self = {px = {}, py = {}, vx = {}, vy = {}, age = {}}
for i = 1, 1000 do
  local k = i - 1
  self.px[i] = k * 37 % 640
  self.py[i] = k * 13 % 480
  self.vx[i] = k % 7 - 3
  self.vy[i] = 0
  self.age[i] = k % 300
end
for frame = 1, @N@ do
  for i = 1, 1000 do
    self.vy[i] = self.vy[i] + 0.25
    self.px[i] = self.px[i] + self.vx[i]
    self.py[i] = self.py[i] + self.vy[i]
    if self.py[i] > 480 then
      self.py[i] = 480
      self.vy[i] = self.vy[i] * -0.5
    end
    if self.px[i] < 0 then
      self.px[i] = self.px[i] + 640
    elseif self.px[i] >= 640 then
      self.px[i] = self.px[i] - 640
    end
    self.age[i] = self.age[i] + 1
    if self.age[i] >= 300 then
      self.age[i] = 0
      self.px[i] = (i - 1) * 37 % 640
      self.py[i] = 0
      self.vy[i] = -8
    end
  end
end
local s = 0
for i = 1, 1000 do
  s = s + self.px[i] + self.py[i] + self.age[i]
end
print(math.floor(s))
