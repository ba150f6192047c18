local function rec(n, a, b)
  local m = n - 1
  local s = a + b
  if n < 2 then return s end
  return rec(m, b, 1) + rec(m - 1, a, 2)
end
print(rec(@N@, 1, 2))
