ardour {
	["type"]    = "dsp",
	name        = "Zarn Test Meter",
	category    = "Utility",
	license     = "MIT",
	author      = "Zarn Digital",
	description = [[Passes its input on and reports, per channel, the peak level reached from 0.2 s on the timeline in the last roll from the start: what follows a click at 0.1 s once its direct sound has passed.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	local params = {}
	for c = 1, 8 do
		params[c] = { ["type"] = "output", name = "Peak " .. c, min = 0, max = 10 }
	end
	return params
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local pos = Session:transport_sample ()
	local from = math.floor (Session:nominal_sample_rate () / 5)
	local rolling = Session:transport_rolling ()
	if rolling and pos + n_samples <= from then
		for c = 1, 8 do ctrl[c] = 0 end  -- a new measurement
	end
	for c = 1, #outs do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
		if c <= 8 and rolling and pos + n_samples > from then
			local skip = math.max (0, from - pos)
			local peak = ARDOUR.DSP.compute_peak (outs[c]:offset (skip), n_samples - skip, ctrl[c])
			ctrl[c] = peak
		end
	end
end
