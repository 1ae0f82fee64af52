ardour {
	["type"]    = "dsp",
	name        = "Zarn Test Click",
	category    = "Utility",
	license     = "MIT",
	author      = "Zarn Digital",
	description = [[A unit impulse at 0.1 s on the timeline while the transport rolls, in every channel or in one: a repeatable excitation for renders.]]
}

function dsp_ioconfig ()
	return { { audio_in = -1, audio_out = -1 } }
end

function dsp_params ()
	return { { ["type"] = "input", name = "Channel", min = 0, max = 8, default = 0, integer = true,
	           doc = "The channel that gets the click, counted from 1; 0: every channel" } }
end

function dsp_run (ins, outs, n_samples)
	local pos = Session:transport_sample ()
	local at = math.floor (Session:nominal_sample_rate () / 10)
	local only = math.floor (CtrlPorts:array ()[1] + 0.5)
	for c = 1, #outs do
		if ins[c] ~= outs[c] then
			ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples)
		end
		if (only == 0 or only == c) and Session:transport_rolling () and at >= pos and at < pos + n_samples then
			outs[c]:array ()[at - pos + 1] = 1.0
		end
	end
end
