#pragma once
// The seniors-and-trends screens the other screens open (each in its own header, gathered here for
// the openers): a member's page, the trend detail, the trend composer, the senior search and the
// trends circle.
#include "app/Seniors/PublishTrendsInfoViewController.h"
#include "app/Seniors/SeniorFriendGroupViewController.h"
#include "app/Seniors/SeniorPersonPageInfoViewController.h"
#include "app/Seniors/SeniorsInfoListViewController.h"
#include "app/Seniors/TrendsDetailsViewController.h"
