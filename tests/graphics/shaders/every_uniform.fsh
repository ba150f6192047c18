#version 120
// Desktop GLSL 1.10 reading the drawn texture and fragment uniforms of each
// class and kind.
varying vec4 v_colour;
varying vec2 v_uv;

uniform sampler2D ts_BaseTexture;
uniform vec3 u_fog;
uniform ivec3 u_steps;
uniform bvec2 u_switches;
uniform mat2 u_rotation;
uniform float u_levels[4];

void main() {
  vec2 uv = u_rotation * v_uv;
  vec4 colour = v_colour * texture2D(ts_BaseTexture, uv);
  if (u_switches.x) colour.rgb = mix(colour.rgb, u_fog, u_levels[u_steps.x]);
  if (u_switches.y) colour.rgb = floor(colour.rgb * float(u_steps.y)) / float(u_steps.z);
  gl_FragColor = colour;
}
