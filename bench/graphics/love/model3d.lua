-- The work of model_3d_bench.cpp as 3-D meshes with a depth buffer and a
-- per-vertex lighting shader (one directional light over an ambient
-- colour): MODE=model draws 100,000 scattered triangles from one static
-- Mesh a frame; MODE=blocks draws 1,000 blocks (36 vertices each) a frame,
-- their vertices sent again each frame through a stream Mesh, as the
-- runner's blocks go through its vertex batch each frame.
local TRIANGLES, BLOCKS = 100000, 1000
local work = {}
local mesh, shader, blockVertices
local mode = os.getenv("MODE") or "model"

local format = {{"VertexPosition", "float", 3}, {"VertexNormal", "float", 3}, {"VertexColor", "byte", 4}}

-- LOVE's projection keeps z within -10..10: depths 0..100 are scaled down.
local function depth(z) return z / 10 - 5 end

local function block(out, x1, y1, z1, x2, y2, z2)
  local a, b, c, d, e, f = x1, y1, depth(z1), x2, y2, depth(z2)
  local faces = {
    {0, 0, -1, {{a, b, c}, {a, e, c}, {d, e, c}, {d, e, c}, {d, b, c}, {a, b, c}}},
    {0, 0, 1, {{a, b, f}, {d, b, f}, {d, e, f}, {d, e, f}, {a, e, f}, {a, b, f}}},
    {0, 1, 0, {{a, e, c}, {a, e, f}, {d, e, f}, {d, e, f}, {d, e, c}, {a, e, c}}},
    {1, 0, 0, {{d, e, c}, {d, e, f}, {d, b, f}, {d, b, f}, {d, b, c}, {d, e, c}}},
    {0, -1, 0, {{d, b, c}, {d, b, f}, {a, b, f}, {a, b, f}, {a, b, c}, {d, b, c}}},
    {-1, 0, 0, {{a, b, c}, {a, b, f}, {a, e, f}, {a, e, f}, {a, e, c}, {a, b, c}}},
  }
  for _, face in ipairs(faces) do
    for _, p in ipairs(face[4]) do
      out[#out + 1] = {p[1], p[2], p[3], face[1], face[2], face[3], 1, 1, 1, 1}
    end
  end
end

function work.load()
  love.graphics.setDepthMode("lequal", true)
  shader = love.graphics.newShader([[
    attribute vec3 VertexNormal;
    varying vec4 lit;
    vec4 position(mat4 transform_projection, vec4 vertex_position) {
      vec3 n = normalize(VertexNormal);
      vec3 toLight = -normalize(vec3(0.3, 0.4, 0.8));
      lit = vec4(min(vec3(0.188) + VertexColor.rgb * max(dot(n, toLight), 0.0), vec3(1.0)), VertexColor.a);
      return transform_projection * vertex_position;
    }
  ]], [[
    varying vec4 lit;
    vec4 effect(vec4 colour, Image tex, vec2 uv, vec2 screen) { return lit; }
  ]])
  local function uniform(low, high) return low + (high - low) * love.math.random() end
  if mode == "model" then
    local vertices = {}
    for t = 1, TRIANGLES do
      local x, y, z = uniform(0, 640), uniform(0, 480), depth(uniform(0, 100))
      local nx, ny = uniform(-1, 1), uniform(-1, 1)
      for k = 1, 3 do
        vertices[#vertices + 1] = {x + uniform(-6, 6), y + uniform(-6, 6), z, nx, ny, -1, 1, 1, 1, 1}
      end
    end
    mesh = love.graphics.newMesh(format, vertices, "triangles", "static")
  else
    blockVertices = {}
    for b = 1, BLOCKS do
      local x, y, z = uniform(0, 620), uniform(0, 460), uniform(0, 80)
      block(blockVertices, x, y, z, x + uniform(4, 20), y + uniform(4, 20), z + uniform(4, 20))
    end
    mesh = love.graphics.newMesh(format, #blockVertices, "triangles", "stream")
  end
end

function work.draw()
  love.graphics.clear(0, 0, 0, 1, true, 1)
  love.graphics.setShader(shader)
  if mode == "blocks" then mesh:setVertices(blockVertices) end
  love.graphics.draw(mesh)
  love.graphics.setShader()
end

function work.report(frames, seconds, drawcalls)
  local what = mode == "model" and "a 100,000-triangle lit model, static Mesh" or "1,000 lit blocks, stream Mesh"
  return string.format("love 11.4 (%s): %d frames, %.2f ms/frame, %d draw calls/frame", what, frames,
                       1000 * seconds / frames, drawcalls)
end

return work
