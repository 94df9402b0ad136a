-- Zoma-AU in Ardour's headless Lua session tool (ardour7-lua), dummy audio backend, 48 kHz.
-- Arguments: format ("LV2" or "VST3"), session folder, phase:
--   create  a new session with a MIDI track playing Zoma-AU; key 69 is played and recorded; for
--           VST3 the oscillators' coarse pitch is then changed through the host's controls and
--           measured again; the session is saved.
--   reload  the saved session is loaded and key 69 recorded again.
-- Each recording (the last second of the held key) goes to <session>/<what>.txt and prints
-- "RESULT <format> <what> recorded"; run_ardour.sh measures them (pitch.py).
-- probe.lua, a Lua DSP processor placed after the plugin, records the output.
local fmt, dir, phase = arg[1], arg[2], arg[3]
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")


local s
if phase == "create" then
  s = create_session(dir, "zoma", 48000)
else
  s = load_session(dir, "zoma")
end
assert(s, "no session")
-- The track list is kept to the end: its front is a reference into it.
local track, tracks
if phase == "create" then
  local ptype = fmt == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
  local info = ARDOUR.LuaAPI.new_plugin_info("Zoma-AU", ptype)
  assert(not info:isnil(), "Zoma-AU " .. fmt .. " not found")
  tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2),
    true, info, nil, nil, 1, "Zoma", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
  track = tracks:front()
else
  track = s:route_by_name("Zoma"):to_track()
end
local pi = track:nth_plugin(0):to_insert()
local plugin = pi:plugin(0)
print("plugin", plugin:name(), ARDOUR.PluginType.name(pi:type()), "parameters", plugin:parameter_count())

local lp = ARDOUR.LuaAPI.new_luaproc(s, "Zoma probe")
assert(not lp:isnil(), "no probe")
track:add_processor_by_index(lp, -1, nil, true)
local shm = lp:to_insert():plugin(0):to_luaproc():shmem():to_float(0):array()

local parser = ARDOUR.RawMidiParser()
local function send(bytes)
  for _, b in ipairs(bytes) do
    if parser:process_byte(b) then
      pi:write_immediate_event(Evoral.EventType.MIDI_EVENT, parser:buffer_size(), parser:midi_buffer())
    end
  end
end

-- Holds key 69 for 1.2 s and writes the last second the probe recorded to <session>/<what>.txt.
local function play(what)
  send({0x90, 69, 100})
  ARDOUR.LuaAPI.usleep(1200000)
  local written = math.floor(shm[1])
  send({0x80, 69, 0})
  local file = assert(io.open(dir .. "/" .. what .. ".txt", "w"))
  file:write(string.format("%d\n", s:nominal_sample_rate()))
  for k = written - 48000, written - 1 do
    file:write(string.format("%.7g\n", shm[2 + (k % 48000)]))
  end
  file:close()
  print(string.format("RESULT %s %s recorded", fmt, what))
  ARDOUR.LuaAPI.usleep(500000)
end
play(phase)
-- A host-side change the saved session must keep: FM 7's transpose, two octaves up (VST3
-- publishes the host parameters as controls; the first start's instrument plays FM 7).
if phase == "create" and fmt == "VST3" then
  local changed = 0
  for i = 0, plugin:parameter_count() - 1 do
    local idx = plugin:nth_parameter(i, false)
    if plugin:parameter_label(idx) == "FM7 Trasnpose" then
      ARDOUR.LuaAPI.set_processor_param(pi, idx, 1.0)
      changed = changed + 1
    end
  end
  assert(changed == 1, "the FM 7 transpose control was not found")
  ARDOUR.LuaAPI.usleep(300000)
  play("changed")
end
track:remove_processor(lp, nil, true)
s:save_state("", false, false, false, false, false)
close_session()
