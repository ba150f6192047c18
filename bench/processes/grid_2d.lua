-- A grid of @N@ rows of 500 cells kept as a table of rows, filled row by
-- row, then summed four times into a table under four text keys chosen by
-- the column.
local grid = {}
for i = 1, @N@ do
  local row = {}
  for j = 1, 500 do
    row[j] = (i - 1) * (j - 1) % 7
  end
  grid[i] = row
end
local names = {"north", "east", "south", "west"}
local sums = {}
for k = 1, 4 do
  sums[names[k]] = 0
end
for pass = 1, 4 do
  for i = 1, @N@ do
    for j = 1, 500 do
      local key = names[(j - 1) % 4 + 1]
      sums[key] = sums[key] + grid[i][j]
    end
  end
end
print(math.floor(sums.north + sums.east + sums.south + sums.west))
