ardour {
	["type"]    = "dsp",
	name        = "Zarn Test Meter",
	category    = "Utility",
	license     = "MIT",
	author      = "Zarn Digital",
	description = [[Passes its input on and reports, per channel, the peak level of the last roll from the start in two spans of the timeline: from 0.2 s on, what follows a click at 0.1 s once its direct sound has passed, and from 0.1 s to 0.11 s, the click's direct sound.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	local params = {}
	for c = 1, 8 do
		params[c] = { ["type"] = "output", name = "Peak " .. c, min = 0, max = 10 }
		params[8 + c] = { ["type"] = "output", name = "Direct " .. c, min = 0, max = 10 }
	end
	return params
end

-- Raises control i to the peak of buffer over [first, last) of the timeline, the
-- part of it within this cycle, which starts at pos.
local function measure (ctrl, i, buffer, pos, n_samples, first, last)
	local a, b = math.max (first, pos), math.min (last, pos + n_samples)
	if a < b then ctrl[i] = ARDOUR.DSP.compute_peak (buffer:offset (a - pos), b - a, ctrl[i]) end
end

function dsp_run (ins, outs, n_samples)
	local ctrl = CtrlPorts:array ()
	local pos = Session:transport_sample ()
	local rate = Session:nominal_sample_rate ()
	local click, click_end, from = math.floor (rate / 10), math.floor (rate * 0.11), math.floor (rate / 5)
	local rolling = Session:transport_rolling ()
	if rolling and pos < click then
		for c = 1, 16 do ctrl[c] = 0 end  -- a new measurement
	end
	for c = 1, #outs do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
		if c <= 8 and rolling then
			measure (ctrl, c, outs[c], pos, n_samples, from, math.huge)
			measure (ctrl, 8 + c, outs[c], pos, n_samples, click, click_end)
		end
	end
end
