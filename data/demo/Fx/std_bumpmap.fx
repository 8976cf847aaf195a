// std_bumpmap.fx: normal-mapped rigid meshes (52-byte vertices: tangent in set 1)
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
struct BumpOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float3 p : TEXCOORD1;       // the surface point (light space)
  float3 normal : TEXCOORD2;
  float3 tangent : TEXCOORD3;
  float fog : FOG;
};

BumpOut VS(float4 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0, float3 tangent : TEXCOORD1) {
  BumpOut o;
  o.pos = mul(pos, WorldViewProject);
  o.uv = uv;
  o.p = pos.xyz;
  o.normal = normal;
  o.tangent = tangent;
  o.fog = FogFactor(mul(pos, WorldView).z);
  return o;
}
float4 PS(float2 uv : TEXCOORD0, float3 p : TEXCOORD1, float3 normal : TEXCOORD2, float3 tangent : TEXCOORD3) : COLOR0 {
  float3 n = normalize(normal);
  float3 t = normalize(tangent - n * dot(n, tangent));
  float3 b = cross(n, t);
  float3 m = tex2D(Sampler1, uv).xyz * 2 - 1;   // the normal map, in tangent space
  float3 bent = normalize(t * m.x + b * m.y + n * m.z);
  float4 c = tex2D(Sampler0, uv) * mtlColor[0];
  return float4(c.rgb * Lighting(p, bent), c.a * mtlColor[2].x);
}

technique Main {
  pass P0 {
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
