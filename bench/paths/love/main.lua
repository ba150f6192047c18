-- A grid path as a LOVE game finds it: a breadth-first search over a 256 x
-- 256 grid of 16-pixel cells with 30% of its cells blocked, from one corner
-- to the other, its way written out as a list of points. The grid is the
-- one bench_mp_grid_path_bench makes (the same generator and seed search).
local SIDE, CELL = 256, 16
local RUNS = tonumber(os.getenv("RUNS") or "200")

local function blocked_cells(seed)
  local state, cells = seed, {}
  for i = 0, SIDE * SIDE - 1 do
    state = (state * 1664525 + 1013904223) % 4294967296
    cells[i] = (math.floor(state / 256) % 100) < 30
  end
  cells[0], cells[SIDE * SIDE - 1] = false, false
  return cells
end

local function find_path(blocked)
  local dist, queue, head, tail = {}, {0}, 1, 1
  dist[0] = 0
  local goal = SIDE * SIDE - 1
  while head <= tail do
    local cell = queue[head]
    head = head + 1
    if cell == goal then break end
    local h, v = cell % SIDE, math.floor(cell / SIDE)
    local d = dist[cell] + 1
    if h > 0 and not blocked[cell - 1] and not dist[cell - 1] then dist[cell - 1] = d; tail = tail + 1; queue[tail] = cell - 1 end
    if h < SIDE - 1 and not blocked[cell + 1] and not dist[cell + 1] then dist[cell + 1] = d; tail = tail + 1; queue[tail] = cell + 1 end
    if v > 0 and not blocked[cell - SIDE] and not dist[cell - SIDE] then dist[cell - SIDE] = d; tail = tail + 1; queue[tail] = cell - SIDE end
    if v < SIDE - 1 and not blocked[cell + SIDE] and not dist[cell + SIDE] then dist[cell + SIDE] = d; tail = tail + 1; queue[tail] = cell + SIDE end
  end
  if not dist[goal] then return nil end
  local points, cell = {}, goal
  while cell ~= 0 do
    local h, v = cell % SIDE, math.floor(cell / SIDE)
    points[#points + 1] = {h * CELL + CELL / 2, v * CELL + CELL / 2}
    local want = dist[cell] - 1
    if h > 0 and dist[cell - 1] == want then cell = cell - 1
    elseif h < SIDE - 1 and dist[cell + 1] == want then cell = cell + 1
    elseif v > 0 and dist[cell - SIDE] == want then cell = cell - SIDE
    else cell = cell + SIDE end
  end
  return points
end

function love.load()
  local seed = 7
  while not find_path(blocked_cells(seed)) do seed = seed + 1 end
  local blocked = blocked_cells(seed)
  local points
  local start = love.timer.getTime()
  for _ = 1, RUNS do points = find_path(blocked) end
  local elapsed = love.timer.getTime() - start
  print(string.format("love grid path (Lua breadth-first search, seed %d, %d points): %.1f us per search",
                      seed, #points + 1, elapsed / RUNS * 1e6))
  love.event.quit()
end
