local function add(a, b) return a + b end
local s, i = 0, 0
while i < @N@ do
  s = add(s, i)
  i = i + 1
end
print(s)
