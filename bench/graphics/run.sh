#!/bin/sh
# The vertex batch and the sprite writer against LOVE 11.4 on the same
# software rasteriser (Mesa's llvmpipe, LIBGL_ALWAYS_SOFTWARE=1): 100,000
# coloured quads a frame, then 10,000 turned and scaled sprites a frame from
# one texture page, then 10,000 circles and lines a frame through the 2-D
# primitive writers, then 10,000 characters of wrapped TrueType text a frame
# and 2,000 short wrapped lines a frame (with the linear splitting of a long
# unbroken word on the runner's side),
# then one frozen 100,000-vertex buffer submitted a frame (a static Mesh on
# LOVE's side), then 10,000 draw_sprite_ext calls a frame from a script's
# loop against the same loop in Lua around love.graphics.draw, then a room
# frame of a 60 x 34 tilemap and 2,000 turning sprites through the
# application surface (room_draw_bench.cpp; room.lua on LOVE's side), then a
# 5,000-particle system stepped and drawn a frame, then a lit 100,000-triangle
# 3-D model and 1,000 lit blocks a frame with depth testing (model_3d_bench.cpp;
# model3d.lua on LOVE's side, as 3-D meshes with a depth buffer).
# The runner's side draws off-screen; LOVE needs a window,
# which xvfb-run gives it. Both wait for the frame to be drawn (glFinish;
# LOVE's present).
#
#   bench/graphics/run.sh BUILD_DIR      (a build with -DRUNNER_BENCH=ON)
# FRAMES sets the timed frames (20).
set -eu
BUILD=${1:?usage: run.sh BUILD_DIR}
HERE=$(cd "$(dirname "$0")" && pwd)
FRAMES=${FRAMES:-20}
export LIBGL_ALWAYS_SOFTWARE=1 FRAMES
"$BUILD/bench/bench_quad_batch_bench" "$FRAMES"
"$BUILD/bench/bench_page_item_bench" "$FRAMES"
"$BUILD/bench/bench_primitive_bench" "$FRAMES"
"$BUILD/bench/bench_text_bench" "$FRAMES"
"$BUILD/bench/bench_vertex_submit_bench" "$FRAMES"
"$BUILD/bench/bench_sprite_builtin_bench" "$FRAMES"
"$BUILD/bench/bench_room_draw_bench" "$FRAMES"
"$BUILD/bench/bench_particle_bench" "$FRAMES"
"$BUILD/bench/bench_model_3d_bench" "$FRAMES"
if command -v love >/dev/null 2>&1 && command -v xvfb-run >/dev/null 2>&1; then
  for mode in rectangle spritebatch; do
    WORK=quads MODE=$mode xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
  done
  for mode in spritebatch draw; do
    WORK=items MODE=$mode xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
  done
  for mode in rough smooth; do
    WORK=shapes MODE=$mode xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
  done
  for mode in chars lines; do
    WORK=text MODE=$mode xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
  done
  WORK=mesh xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
  WORK=builtin_sprites xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
  WORK=room xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
  WORK=particles xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
  for mode in model blocks; do
    WORK=model3d MODE=$mode xvfb-run -a -s "-screen 0 640x480x24" love "$HERE/love" 2>/dev/null | grep '^love'
  done
else
  echo "love or xvfb-run missing: scripts/install_deps.sh installs them" >&2
fi
