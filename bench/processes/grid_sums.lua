-- The grid as a Lua programmer keeps it: a table of rows, read back in a
-- nested loop whose sums go into a table under four text keys.
local ROWS = @ROWS@
local g = {}
for i = 0, ROWS - 1 do
  g[i] = {}
  for j = 0, 99 do
    g[i][j] = i * j % 7
  end
end
local keys = {"north", "east", "south", "west"}
local m = {}
for k = 1, 4 do
  m[keys[k]] = 0
end
for i = 0, ROWS - 1 do
  for j = 0, 99 do
    local key = keys[j % 4 + 1]
    m[key] = m[key] + g[i][j]
  end
end
print(m.north + m.east + m.south + m.west)
