#version 120
// Desktop GLSL 1.10 reading every built-in uniform of the vertex program and
// script uniforms of each class (scalar, vector, matrix, array) and kind
// (float, int, bool).
attribute vec3 in_Position;
attribute vec4 in_Colour;
attribute vec2 in_TextureCoord;
attribute vec3 in_Normal;

uniform mat4 ts_Matrices[5];
uniform vec4 ts_Lights_Direction[8];
uniform vec4 ts_Lights_PosRange[8];
uniform vec4 ts_Lights_Colour[8];
uniform vec4 ts_AmbientColour;
uniform bool ts_LightingEnabled;

uniform float u_scale;
uniform vec2 u_offset;
uniform int u_mode;
uniform bool u_flag;
uniform mat4 u_transform;
uniform mat3 u_normalMatrix;
uniform vec4 u_weights[3];

varying vec4 v_colour;
varying vec2 v_uv;

void main() {
  vec4 position = u_transform * vec4(in_Position * u_scale + vec3(u_offset, 0.0), 1.0);
  vec3 normal = u_normalMatrix * in_Normal;
  vec4 colour = in_Colour;
  if (ts_LightingEnabled) {
    vec4 lit = ts_AmbientColour;
    for (int i = 0; i < 8; i++) {
      lit += ts_Lights_Colour[i] * max(dot(normal, -ts_Lights_Direction[i].xyz), 0.0);
      lit += ts_Lights_Colour[i] * step(length(ts_Lights_PosRange[i].xyz - position.xyz), ts_Lights_PosRange[i].w);
    }
    colour *= clamp(lit, 0.0, 1.0);
  }
  if (u_flag) colour.rgb = vec3(1.0) - colour.rgb;
  v_colour = colour * u_weights[u_mode];
  v_uv = in_TextureCoord;
  gl_Position = ts_Matrices[4] * position;
}
