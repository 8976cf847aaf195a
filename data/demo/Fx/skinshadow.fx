// skinshadow.fx: blob shadows of skinned meshes
// One of the engine's standard effects. Parameter names are the ones the
// renderer fills; fog comes from "FogRange" (the fog colour is the device's).
float4x4 ViewProject;
float4 mtlColor[3] = { {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1} };
texture tex0;
sampler Sampler0 = sampler_state {
  Texture = <tex0>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear;
  AddressU = Clamp; AddressV = Clamp;
};
float3 Lights[8];
float3 Ambient;
float4x3 World[26];   // the bone palette of the batch drawn
struct SkinResult { float3 pos; float3 normal; float3 tangent; };
SkinResult Skin(float4 pos, float3 weights, float4 bones, float3 normal, float3 tangent) {
  int4 b = D3DCOLORtoUBYTE4(bones);
  float4 w = float4(weights, 1.0 - weights.x - weights.y - weights.z);
  SkinResult r;
  r.pos = mul(pos, World[b.x]) * w.x + mul(pos, World[b.y]) * w.y + mul(pos, World[b.z]) * w.z + mul(pos, World[b.w]) * w.w;
  r.normal = normalize(mul(normal, (float3x3)World[b.x]) * w.x + mul(normal, (float3x3)World[b.y]) * w.y +
                       mul(normal, (float3x3)World[b.z]) * w.z + mul(normal, (float3x3)World[b.w]) * w.w);
  r.tangent = mul(tangent, (float3x3)World[b.x]) * w.x + mul(tangent, (float3x3)World[b.y]) * w.y +
              mul(tangent, (float3x3)World[b.z]) * w.z + mul(tangent, (float3x3)World[b.w]) * w.w;
  return r;
}

struct ShadowOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
ShadowOut VS(float4 pos : POSITION, float3 weights : BLENDWEIGHT, float4 bones : BLENDINDICES, float3 normal : NORMAL,
             float2 uv : TEXCOORD0) {
  SkinResult s = Skin(pos, weights, bones, normal, float3(1, 0, 0));
  ShadowOut o;
  o.pos = mul(float4(s.pos, 1), ViewProject);
  o.uv = uv;
  return o;
}
float4 PS(float2 uv : TEXCOORD0) : COLOR0 {
  return float4(0, 0, 0, 0.5 * tex2D(Sampler0, uv).a * mtlColor[0].a);
}

technique Main {
  pass P0 {
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; ZWriteEnable = false;
    VertexShader = compile vs_2_0 VS();
    PixelShader = compile ps_2_0 PS();
  }
}
