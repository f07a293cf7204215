-- wrk script of bench/http_load for the attendance registration: every request
-- registers the entry of another employee (numbers from BRL_BENCH_PRIMERO on, spread
-- over the wrk threads), with the employee's attendance password as Basic credentials.
local primero = tonumber(os.getenv("BRL_BENCH_PRIMERO") or "100001")
local cuantos = tonumber(os.getenv("BRL_BENCH_EMPLEADOS") or "10000")
local hilos = tonumber(os.getenv("BRL_BENCH_HILOS") or "1")
local siguiente = 0

local creados = 0
function setup(thread)
  thread:set("hilo", creados)
  creados = creados + 1
end

local letras = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function base64(texto)
  return ((texto:gsub(".", function(c)
    local bits, b = "", c:byte()
    for i = 8, 1, -1 do bits = bits .. (b % 2 ^ i - b % 2 ^ (i - 1) > 0 and "1" or "0") end
    return bits
  end) .. "0000"):gsub("%d%d%d?%d?%d?%d?", function(x)
    if #x < 6 then return "" end
    local c = 0
    for i = 1, 6 do c = c + (x:sub(i, i) == "1" and 2 ^ (6 - i) or 0) end
    return letras:sub(c + 1, c + 1)
  end) .. ({ "", "==", "=" })[#texto % 3 + 1])
end

function request()
  local numero = primero + ((hilo or 0) + siguiente * hilos) % cuantos
  siguiente = siguiente + 1
  return wrk.format("POST", wrk.path, { ["Authorization"] = "Basic " .. base64(numero .. ":1234") })
end

dofile(os.getenv("BRL_BENCH_DIR") .. "/http_load.lua")
