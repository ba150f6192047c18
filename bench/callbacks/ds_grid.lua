-- A grid of @ROWS@ x @COLS@ cells filed in a table by the key "row,column",
-- then summed back by the same keys.
local m = {}
for i = 0, @ROWS@ - 1 do
  for j = 0, @COLS@ - 1 do
    m[i .. "," .. j] = i + j
  end
end
local s = 0
for i = 0, @ROWS@ - 1 do
  for j = 0, @COLS@ - 1 do
    s = s + m[i .. "," .. j]
  end
end
print(s)
