-- Each literal makes its own two methods, as the object literal does.
local function vector(x, y)
  return {
    ax = x, ay = y,
    add = function(self, v)
      self.ax = self.ax + v.ax
      self.ay = self.ay + v.ay
    end,
    length = function(self) return self.ax * self.ax + self.ay * self.ay end,
  }
end
local acc = vector(0, 0)
local s = 0
for i = 0, @LAST@ do
  local d = vector(i % 10, 1)
  acc:add(d)
  s = s + d:length()
end
print(s)
print(acc.ax)
