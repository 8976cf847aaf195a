// std_light.fx: lit, textured rigid meshes (32-byte vertices)
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 WorldViewProject;
float4x4 WorldView;
float4x4 ViewProject;
float4x4 View;
float3 Lights[8];      // four lights: position, then colour times intensity
float3 Ambient;
float4 mtlColor[3] = { {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1} };
float4 FogRange = {1, 0, 0, 0};
float4 time;
texture tex0;
sampler Sampler0 = sampler_state {
  Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Wrap; AddressV = Wrap;
};

float3 Lighting(float3 p, float3 n) {
  float3 sum = Ambient;
  for (int i = 0; i < 4; i++) {
    float3 d = Lights[2 * i] - p;
    float len = length(d);
    if (len > 0.0001) sum += Lights[2 * i + 1] * saturate(dot(n, d / len));
  }
  return saturate(sum);
}
float FogFactor(float viewDepth) { return saturate(FogRange.x + FogRange.y * abs(viewDepth)); }
struct LitOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 light : COLOR0;
  float fog : FOG;
};

LitOut VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0) {
  LitOut o;
  o.pos = mul(pos, WorldViewProject);
  o.uv = uv;
  o.light = Lighting(pos.xyz, normalize(normal));
  o.fog = FogFactor(mul(pos, WorldView).z);
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float3 light : COLOR0) : COLOR0 {
  float4 t = tex2D(Sampler0, uv) * mtlColor[0];
  return float4(t.rgb * light, t.a * mtlColor[2].x);
}

technique Main {
  pass P0 {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
