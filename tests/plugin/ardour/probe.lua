-- Records the left channel into the processor's shared memory for the session script
-- (session.lua) to read: float 1 holds the frames written so far, the frames follow from float 2
-- (a ring of 1 s at 48 kHz).
ardour { ["type"] = "dsp", name = "Zoma probe" }
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
local size = 48000
function dsp_init (rate)
  self:shmem ():allocate (size + 1)
  self:shmem ():clear ()
end
function dsp_run (ins, outs, n_samples)
  local shm = self:shmem ():to_float (0):array ()
  local a = ins[1]:array ()
  local written = math.floor (shm[1])
  for i = 1, n_samples do
    shm[2 + (written % size)] = a[i]
    written = written + 1
  end
  shm[1] = written
  for c = 1, #outs do
    if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
  end
end
