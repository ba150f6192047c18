-- An array of @N@ numbers: @N@ - 100 appended, 100 inserted by moving the
-- elements after them up one, a Shell sort, then a copy into a second
-- array.
local a = {}
local seed = 1
for i = 1, @PUSHES@ do
  seed = (seed * 1103 + 12345) % 65536
  a[#a + 1] = seed
end
local len = @PUSHES@
for t = 0, 99 do
  local pos = t * 317 % len + 1
  for k = len, pos, -1 do
    a[k + 1] = a[k]
  end
  a[pos] = t
  len = len + 1
end
local gap = len // 2
while gap > 0 do
  for i = gap + 1, len do
    local tmp = a[i]
    local j = i
    while j > gap and a[j - gap] > tmp do
      a[j] = a[j - gap]
      j = j - gap
    end
    a[j] = tmp
  end
  gap = gap // 2
end
local b = table.move(a, 1, len, 1, {})
local s = 0
for i = 1, len do
  s = s + b[i] * ((i - 1) % 5 + 1)
end
print(math.floor(s))
