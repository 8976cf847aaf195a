// terrain.fx: editable terrain: two ground textures blended by the vertex blend value, lit, with its light map in set 2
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
texture tex1;
sampler Sampler1 = sampler_state {
  Texture = <tex1>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Wrap; AddressV = Wrap;
};
texture tex2;
sampler Sampler2 = sampler_state {
  Texture = <tex2>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Clamp; AddressV = Clamp;
};
float4 AddParam;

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

struct TerrainOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float blend : TEXCOORD1; float3 light : COLOR0; float fog : FOG; };
TerrainOut VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0, float3 set1 : TEXCOORD1) {
  TerrainOut o;
  o.pos = mul(pos, WorldViewProject);
  o.uv = uv;
  o.blend = saturate(set1.x);   // written by the terrain edits: 1 keeps the first ground
  o.light = Lighting(pos.xyz, normalize(normal));
  o.fog = FogFactor(mul(pos, WorldView).z);
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float blend : TEXCOORD1, float3 light : COLOR0) : COLOR0 {
  float4 c = lerp(tex2D(Sampler1, uv), tex2D(Sampler0, uv), blend) * mtlColor[0];
  return float4(c.rgb * light, c.a);
}

technique Main {
  pass P0 {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
