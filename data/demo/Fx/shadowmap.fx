// shadowmap.fx: depth of rigid objects into the shadow map
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldViewProject;
float4x4 ShadowProject;
float4 ShadowScale[2];   // 2/dx, 2/dy, -1/dz, 0.9; the offsets
texture tex1;            // the lookup texture (while this effect is open)
float4 ShadowPosition(float4 camera) {
  // Into the light's view of the camera's volume, then the fitted warp.
  float4 s = mul(camera / camera.w, ShadowProject);
  float k = ShadowScale[0].w;
  float x = s.x / (k * abs(s.x) + s.z);
  float y = s.y / (k * abs(s.y) + s.z);
  return float4(x * ShadowScale[0].x + ShadowScale[1].x, y * ShadowScale[0].y + ShadowScale[1].y,
                s.z * -ShadowScale[0].z * 0.5 + 0.5 * ShadowScale[1].z, 1);
}
struct DepthOut { float4 pos : POSITION; float depth : TEXCOORD0; };
float4 PS(float depth : TEXCOORD0) : COLOR0 {
  float d = saturate(depth);
  return float4(d, frac(d * 256), frac(d * 65536), 1);
}

DepthOut VS(float4 pos : POSITION) {
  DepthOut o;
  o.pos = ShadowPosition(mul(pos, WorldViewProject));
  o.depth = o.pos.z;
  return o;
}

technique Main {
  pass P0 {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
