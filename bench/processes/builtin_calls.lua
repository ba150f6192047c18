local abs, floor, len, sub = math.abs, math.floor, string.len, string.sub
local s, n = "benchmark", 0
for i = 0, @LAST@ do
  local x = i - 50000
  n = n + abs(x) + floor(x * 0.5) + len(s)
  if sub(s, 3, 3) == "n" then n = n + 1 end
end
print(n)
